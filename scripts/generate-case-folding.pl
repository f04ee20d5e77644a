#!/usr/bin/env perl
# Prints the simple case-folding ranges of platform/cf/internal/CaseFolding.cpp
# (the C and S mappings of the Unicode Character Database that ships with
# Perl) as {first, last, delta, stride} entries, 118 columns wide.
use strict;
use warnings;
use Unicode::UCD qw(all_casefolds);

my $folds = all_casefolds();
my @ranges;
for my $code (sort { $a <=> $b } keys %$folds) {
    my $simple = $folds->{$code}{simple};
    next unless length $simple;
    my $delta = hex($simple) - $code;
    next if $delta == 0;
    if (@ranges && $ranges[-1][2] == $delta) {
        my $last = $ranges[-1];
        my $stride = $code - $last->[1];
        if (($last->[0] == $last->[1] && ($stride == 1 || $stride == 2)) || $stride == $last->[3]) {
            $last->[3] = $stride;
            $last->[1] = $code;
            next;
        }
    }
    push @ranges, [$code, $code, $delta, 1];
}
print STDERR scalar(@ranges), " ranges, Unicode ", Unicode::UCD::UnicodeVersion(), "\n";
my $line = '   ';
for my $range (@ranges) {
    my $entry = sprintf(' {0x%04X, 0x%04X, %d, %d},', @$range);
    if (length($line) + length($entry) > 118) {
        print "$line\n";
        $line = '   ';
    }
    $line .= $entry;
}
print "$line\n";
