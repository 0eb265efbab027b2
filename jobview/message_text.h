// printf-style formatting of the reader's messages into a string (at most 511 characters).
#ifndef ZQ_JOBVIEW_MESSAGE_TEXT_H
#define ZQ_JOBVIEW_MESSAGE_TEXT_H

#include <cstdarg>
#include <cstdio>
#include <string>

namespace jobview {

inline std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

}  // namespace jobview

#endif  // ZQ_JOBVIEW_MESSAGE_TEXT_H
