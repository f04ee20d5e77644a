// Movie files made by the ffmpeg CLI for the tests, once per build folder:
// a clip is made on its first use into movie-fixtures/ beside the test
// program, under a lock file, so the test processes that run at the same
// time share one copy. ffprobe's view of a file answers what our reader
// must agree with.
#pragma once

#include "tests/support/AtomPatcher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace tessik::testing {

inline std::string fixtureFolder() {
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "movie-fixtures";
    std::filesystem::create_directories(folder);
    return folder.string();
}

// The ffmpeg arguments (after the inputs' common options) of each clip; the
// subtitle clips read subtitles.srt, written beside them.
inline const std::map<std::string, std::string> &fixtureRecipes() {
    static const std::map<std::string, std::string> recipes = {
        // DV with a drop-frame timecode track, PCM sound and a text track.
        {"dv.mov", "-f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=0.5 -f lavfi -i sine=r=48000:d=0.5 "
                   "-i subtitles.srt -map 0 -map 1 -map 2 -timecode 01:00:00\\;00 -c:v dvvideo -pix_fmt yuv411p "
                   "-c:a pcm_s16le -ac 2 -c:s mov_text"},
        // Uncompressed 16x16 '2vuy' and 8 kHz 8-bit mono sound.
        {"2vuy.mov", "-f lavfi -i testsrc=size=16x16:rate=25:duration=1 -f lavfi -i sine=r=8000:d=1 -c:v rawvideo "
                     "-pix_fmt uyvy422 -tag:v 2vuy -c:a pcm_u8"},
        // DV with a drop-frame timecode track naming its reel.
        {"dv-reel.mov", "-f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=0.3 -timecode 01:00:00\\;00 "
                        "-metadata:s:v:0 reel_name=REEL01 -c:v dvvideo -pix_fmt yuv411p"},
        // DV with a non-drop timecode track and no reel name.
        {"dv-ndf.mov", "-f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=0.3 -timecode 10:00:00:00 "
                       "-c:v dvvideo -pix_fmt yuv411p"},
        // PAL DV ('dvcp') at 25 frames a second.
        {"dv-pal.mov", "-f lavfi -i testsrc=size=720x576:rate=25:duration=0.2 -c:v dvvideo -pix_fmt yuv420p"},
        // DV100 ('dvh5'), 1440x1080 at 25.
        {"dvh5.mov", "-f lavfi -i testsrc=size=1440x1080:rate=25:duration=0.08 -c:v dvvideo -pix_fmt yuv422p"},
        // H.264 with B-frames: its samples have display offsets.
        {"h264.mov", "-f lavfi -i testsrc=size=64x64:rate=25:duration=1 -c:v libx264 -preset veryfast -bf 2 -g 12 "
                     "-pix_fmt yuv420p"},
        // Sound only: 48 kHz 16-bit mono, and stereo.
        {"mono.mov", "-f lavfi -i sine=r=48000:d=0.25 -c:a pcm_s16be"},
        {"stereo.mov", "-f lavfi -i sine=r=48000:d=0.25 -ac 2 -c:a pcm_s16be"},
        // Two mono sound tracks of different lengths at 8 kHz.
        {"two-mono.mov", "-f lavfi -i sine=r=8000:d=0.5 -f lavfi -i sine=r=8000:f=880:d=1 -map 0 -map 1 "
                         "-disposition:a:0 default -disposition:a:1 default -c:a pcm_s16be"},
        // Two video tracks.
        {"two-video.mov", "-f lavfi -i testsrc=size=16x16:rate=25:duration=0.2 -f lavfi "
                          "-i testsrc=size=32x16:rate=25:duration=0.2 -map 0 -map 1 -disposition:v:0 default "
                          "-disposition:v:1 default -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy"},
        // '2vuy' at 29.97 with each field order, and at 23.976 and 59.94.
        {"2vuy-progressive.mov", "-f lavfi -i testsrc=size=16x16:rate=30000/1001:duration=0.1 -c:v rawvideo "
                                 "-pix_fmt uyvy422 -tag:v 2vuy -field_order progressive"},
        {"2vuy-tt.mov", "-f lavfi -i testsrc=size=16x16:rate=30000/1001:duration=0.1 -c:v rawvideo -pix_fmt uyvy422 "
                        "-tag:v 2vuy -field_order tt"},
        {"2vuy-bb.mov", "-f lavfi -i testsrc=size=16x16:rate=30000/1001:duration=0.1 -c:v rawvideo -pix_fmt uyvy422 "
                        "-tag:v 2vuy -field_order bb"},
        {"2vuy-tb.mov", "-f lavfi -i testsrc=size=16x16:rate=30000/1001:duration=0.1 -c:v rawvideo -pix_fmt uyvy422 "
                        "-tag:v 2vuy -field_order tb"},
        {"2vuy-bt.mov", "-f lavfi -i testsrc=size=16x16:rate=30000/1001:duration=0.1 -c:v rawvideo -pix_fmt uyvy422 "
                        "-tag:v 2vuy -field_order bt"},
        {"2vuy-2997.mov", "-f lavfi -i testsrc=size=16x16:rate=30000/1001:duration=0.1 -c:v rawvideo "
                          "-pix_fmt uyvy422 -tag:v 2vuy"},
        {"2vuy-23976.mov", "-f lavfi -i testsrc=size=16x16:rate=24000/1001:duration=0.1 -c:v rawvideo "
                           "-pix_fmt uyvy422 -tag:v 2vuy"},
        {"2vuy-5994.mov", "-f lavfi -i testsrc=size=16x16:rate=60000/1001:duration=0.1 -c:v rawvideo "
                          "-pix_fmt uyvy422 -tag:v 2vuy"},
        // 4 s of 48 kHz stereo 'twos' from seeded noise, each channel its own.
        {"noise.mov", "-f lavfi -i 'aevalsrc=0.9*(2*random(0)-1)|0.9*(2*random(1)-1):s=48000:d=4' -c:a pcm_s16be"},
        // 44.1 kHz mono AAC: half a second of silence, then a 1 kHz tone.
        {"tone.mov", "-f lavfi -i 'aevalsrc=if(gte(t\\,0.5)\\,0.5*sin(2*PI*1000*t)\\,0):s=44100:d=2' -c:a aac -ac 1"},
        // An MPEG program stream: 3 s of video, and 44.1 kHz mono MP2 of a
        // 440 Hz tone that starts a quarter of a second after it.
        {"tone.mpg", "-f lavfi -i testsrc=size=32x32:rate=25:duration=3 -itsoffset 0.25 -f lavfi -i "
                     "sine=f=440:r=44100:d=3 -c:v mpeg1video -c:a mp2"},
        // 32-bit ARGB 'raw ' and Photo JPEG frames of moving content.
        {"raw32.mov", "-f lavfi -i testsrc2=size=32x16:rate=25:duration=0.2 -c:v rawvideo -pix_fmt argb"},
        {"jpeg.mov", "-f lavfi -i testsrc2=size=64x32:rate=25:duration=0.2 -c:v mjpeg -q:v 3 -tag:v jpeg"},
        // A small video and no sound.
        {"video.mov", "-f lavfi -i testsrc=size=16x16:rate=25:duration=1 -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy"},
        // Three enabled sound tracks of one group: a stereo pair, a mono
        // channel and a rear pair, each with its channel layout.
        {"group.mov", "-f lavfi -i sine=f=440:r=48000:d=1 -f lavfi -i sine=f=660:r=48000:d=1 -f lavfi -i "
                      "sine=f=880:r=48000:d=1 -filter_complex '[0]aformat=channel_layouts=stereo[a];"
                      "[1]aformat=channel_layouts=mono[b];[2]aformat=channel_layouts=stereo,"
                      "channelmap=map=FL-BL|FR-BR:channel_layout=BL+BR[c]' -map '[a]' -map '[b]' -map '[c]' "
                      "-c:a pcm_s16be -disposition:a:0 default -disposition:a:1 default -disposition:a:2 default"},
        // Moving 256x192 pictures at 29.97 whose fields come from the
        // 59.94 frames one after the other, upper (tt) or lower (bb) field
        // first, as '2vuy', 32-bit 'raw ', DV and an MPEG-2 program stream;
        // the first two with 'fiel'.
        {"interlaced-tt-2vuy.mov", "-f lavfi -i testsrc2=size=256x192:rate=60000/1001:duration=0.5 "
                                   "-vf tinterlace=interleave_top,setfield=tff -c:v rawvideo -pix_fmt uyvy422 "
                                   "-tag:v 2vuy"},
        {"interlaced-bb-2vuy.mov", "-f lavfi -i testsrc2=size=256x192:rate=60000/1001:duration=0.5 "
                                   "-vf tinterlace=interleave_bottom,setfield=bff -c:v rawvideo -pix_fmt uyvy422 "
                                   "-tag:v 2vuy"},
        {"interlaced-tt-raw.mov", "-f lavfi -i testsrc2=size=256x192:rate=60000/1001:duration=0.5 "
                                  "-vf tinterlace=interleave_top,setfield=tff -c:v rawvideo -pix_fmt argb"},
        {"interlaced-bb-raw.mov", "-f lavfi -i testsrc2=size=256x192:rate=60000/1001:duration=0.5 "
                                  "-vf tinterlace=interleave_bottom,setfield=bff -c:v rawvideo -pix_fmt argb"},
        {"interlaced-bb-dv.mov", "-f lavfi -i testsrc2=size=720x480:rate=60000/1001:duration=0.5 "
                                 "-vf tinterlace=interleave_bottom,setfield=bff -c:v dvvideo -pix_fmt yuv411p"},
        {"interlaced-tt-mpeg2.mpg", "-f lavfi -i testsrc2=size=256x192:rate=60000/1001:duration=0.5 "
                                    "-vf tinterlace=interleave_top,setfield=tff -c:v mpeg2video -q:v 2 "
                                    "-flags +ilme+ildct"},
        // Progressive pictures moving without combs, a still picture and a
        // single frame at 29.97, none with field information.
        {"progressive-2vuy.mov", "-f lavfi -i testsrc=size=256x192:rate=30000/1001:duration=0.5 -c:v rawvideo "
                                 "-pix_fmt uyvy422 -tag:v 2vuy"},
        {"still-2vuy.mov", "-f lavfi -i smptebars=size=256x192:rate=30000/1001:duration=0.5 -c:v rawvideo "
                           "-pix_fmt uyvy422 -tag:v 2vuy"},
        {"one-frame-2vuy.mov", "-f lavfi -i testsrc2=size=256x192:rate=30000/1001 -frames:v 1 -c:v rawvideo "
                               "-pix_fmt uyvy422 -tag:v 2vuy"},
        // Frames of one and of four rows.
        {"rows-1.mov", "-f lavfi -i testsrc2=size=16x16:rate=30000/1001:duration=0.5 -vf format=uyvy422,crop=16:1:0:0 "
                       "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy"},
        {"rows-4.mov", "-f lavfi -i testsrc2=size=16x4:rate=30000/1001:duration=0.5 -c:v rawvideo -pix_fmt uyvy422 "
                       "-tag:v 2vuy"},
        // Two text tracks beside a small video.
        {"text.mov", "-f lavfi -i testsrc=size=16x16:rate=25:duration=1 -i subtitles.srt -i subtitles.srt -map 0 "
                     "-map 1 -map 2 -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -c:s mov_text"},
        // Other containers, which libavformat reads for us.
        {"mjpeg.avi", "-f lavfi -i testsrc=size=32x32:rate=25:duration=0.4 -f lavfi -i sine=r=8000:d=0.4 -c:v mjpeg "
                      "-c:a pcm_s16le"},
        {"dv.dv", "-f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=0.2 -f lavfi -i sine=r=48000:d=0.2 "
                  "-c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2"},
        {"mpeg2.mxf", "-f lavfi -i testsrc=size=720x576:rate=25:duration=0.2 -f lavfi -i sine=r=48000:d=0.2 "
                      "-c:v mpeg2video -c:a pcm_s16le"},
        {"sound.wav", "-f lavfi -i sine=r=8000:d=0.3 -c:a pcm_s16le"},
        {"sound24.wav", "-f lavfi -i sine=r=8000:d=0.3 -ac 2 -c:a pcm_s24le"},
        {"sound.aiff", "-f lavfi -i sine=r=8000:d=0.3 -c:a pcm_s16be"},
        // MPEG program, transport and elementary streams.
        {"program.mpg", "-f lavfi -i testsrc=size=32x32:rate=25:duration=0.4 -f lavfi -i sine=r=44100:d=0.4 "
                        "-c:v mpeg1video -c:a mp2"},
        {"transport.ts", "-f lavfi -i testsrc=size=32x32:rate=25:duration=0.4 -f lavfi -i sine=r=44100:d=0.4 "
                         "-c:v mpeg2video -c:a mp2"},
        {"video.m2v", "-f lavfi -i testsrc=size=32x32:rate=25:duration=0.4 -c:v mpeg2video"},
        {"sound.mpg", "-f lavfi -i sine=r=44100:d=0.4 -c:a mp2"},
    };
    return recipes;
}

inline int runCommand(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// The clip's path, made when missing.
inline std::string movieFixture(const std::string &name) {
    const std::string folder = fixtureFolder();
    const std::string path = folder + "/" + name;
    const int lock = open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    flock(lock, LOCK_EX);
    if (!std::filesystem::exists(path)) {
        std::ofstream(folder + "/subtitles.srt")
            << "1\n00:00:00,000 --> 00:00:00,300\nfirst\n\n2\n00:00:00,400 --> 00:00:00,600\nsecond\n";
        // ffmpeg picks the container by the name's extension.
        const std::string partial = folder + "/partial-" + name;
        const int status = runCommand("cd '" + folder + "' && ffmpeg -nostdin -v error -y " +
                                      fixtureRecipes().at(name) + " '" + partial + "'");
        if (status == 0) {
            std::filesystem::rename(partial, path);
        }
    }
    flock(lock, LOCK_UN);
    close(lock);
    EXPECT_TRUE(std::filesystem::exists(path)) << "ffmpeg could not make " << name;
    return path;
}

inline std::string readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeAll(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// ffprobe's comma-separated answer for the entries asked, one line each.
inline std::vector<std::vector<std::string>> probe(const std::string &path, const std::string &arguments) {
    const std::string command = "ffprobe -v error " + arguments + " -of csv=p=0 '" + path + "'";
    std::vector<std::vector<std::string>> rows;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return rows;
    }
    char line[4096];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        std::stringstream fields(std::string(line).substr(0, std::string(line).find_last_not_of("\r\n") + 1));
        std::vector<std::string> row;
        for (std::string field; std::getline(fields, field, ',');) {
            row.push_back(field);
        }
        rows.push_back(row);
    }
    pclose(pipe);
    return rows;
}

// Each stream's bytes, hashed whole by ffmpeg (PCM may come in packets of
// other sizes when its chunks differ).
inline std::string streamHashes(const std::string &path) {
    std::string hashes;
    FILE *pipe = popen(("ffmpeg -v error -i '" + path + "' -map 0 -c copy -f streamhash -hash md5 -").c_str(), "r");
    char line[256];
    while (pipe != nullptr && fgets(line, sizeof line, pipe) != nullptr) {
        hashes += line;
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    return hashes;
}

// An alias record of the older layout other writers keep in movie files:
// the fixed part, then tagged fields; tag 2 holds the absolute path.
inline std::string foreignAliasRecord(const std::string &path) {
    std::string record(150, '\0');
    record += std::string{0, 2, char(path.size() >> 8), char(path.size())} + path;
    if (path.size() % 2 != 0) {
        record += '\0';
    }
    return record + std::string{char(0xff), char(0xff), 0, 0};
}

// text.mov with its two text tracks tagged under 'qzdt' (marker tracks
// when a tag is a marker kind).
inline std::string textMovieWithTags(const std::string &first, const std::string &second) {
    PatchableMovie movie(readAll(movieFixture("text.mov")));
    movie.track(1).children.push_back(AtomNode{"udta", atom("qzdt", first), {}});
    movie.track(2).children.push_back(AtomNode{"udta", atom("qzdt", second), {}});
    return movie.bytes();
}

// The 2vuy clip with its video track's one data reference replaced.
inline std::string withVideoDataReference(const std::string &type, const std::string &payload) {
    PatchableMovie movie(readAll(movieFixture("2vuy.mov")));
    movie.track(0).at("mdia/minf/dinf/dref")->payload = big32(0) + big32(1) + atom(type, big32(0) + payload);
    return movie.bytes();
}

// A copy of the clip whose first track's description has its 'fiel'
// extension renamed to 'free', so nothing tells its field order; made once
// beside the clip.
inline std::string withoutFieldInfo(const std::string &name) {
    const std::string path = fixtureFolder() + "/no-fiel-" + name;
    if (!std::filesystem::exists(path)) {
        PatchableMovie movie(readAll(movieFixture(name)));
        std::string &stsd = movie.track(0).at("mdia/minf/stbl/stsd")->payload;
        if (const size_t at = stsd.find("fiel"); at != std::string::npos) {
            stsd.replace(at, 4, "free");
        }
        const std::string partial = path + ".partial." + std::to_string(getpid());
        writeAll(partial, movie.bytes());
        std::filesystem::rename(partial, path);
    }
    return path;
}

} // namespace tessik::testing
