// The platform log: NSLog writes one timestamped line to the standard error
// stream, "YYYY-MM-DD HH:MM:SS.mmm <program>[<pid>:<thread id>] <message>",
// with a line end added when the message has none.
//
// The format is the base library's (CFStringCreateWithFormatAndArguments):
// printf conversions in the C locale, plus %@ for any platform object (its
// description; "(null)" for null). A format the formatter cannot follow is
// logged as it stands. Each line goes out in one write, so lines from
// several threads never mix.
#pragma once

void NSLog(const char *format, ...);
