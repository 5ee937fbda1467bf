#ifndef PLATFORM_LOG_H_
#define PLATFORM_LOG_H_

// One line on standard error, prefixed with the radio platform's name, in a
// single write so lines of several threads do not interleave.
void platformLog(const char* aFormat, ...) __attribute__((format(printf, 1, 2)));

#endif
