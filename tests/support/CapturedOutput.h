// Captures what a test writes to the standard output and standard error
// streams (file descriptors 1 and 2, C stdio flushed at both ends) into
// temporary files, and hands the text back.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace tessik::testing {

class CapturedOutput {
  public:
    CapturedOutput() : m_out(STDOUT_FILENO), m_err(STDERR_FILENO) {}

    // Stops capturing (once) and returns what was written to each stream.
    const std::string &standardOutput() {
        stop();
        return m_out.text;
    }
    const std::string &standardError() {
        stop();
        return m_err.text;
    }

  private:
    struct Stream {
        explicit Stream(int descriptor) : descriptor(descriptor), file(std::tmpfile()), saved(dup(descriptor)) {
            std::fflush(nullptr);
            dup2(fileno(file), descriptor);
        }
        ~Stream() { restore(); }
        Stream(const Stream &) = delete;
        Stream &operator=(const Stream &) = delete;

        void restore() {
            if (saved < 0) {
                return;
            }
            std::fflush(nullptr);
            dup2(saved, descriptor);
            close(saved);
            saved = -1;
            std::rewind(file);
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
                text.append(buffer, n);
            }
            std::fclose(file);
        }

        int descriptor;
        std::FILE *file;
        int saved;
        std::string text;
    };

    void stop() {
        m_out.restore();
        m_err.restore();
    }

    Stream m_out;
    Stream m_err;
};

} // namespace tessik::testing
