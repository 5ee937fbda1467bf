/*
 * Finds the temperature member in a message's text and reads its digits as tenths by skipping
 * every '.', so "23.4" gives 234. A leading sign, or no digits at all, gives -1.
 */
#include "ReadingId.h"

namespace PellworthBench
{

int64_t readingIdOf(const std::string& text)
{
    static const std::string key = "\"temperature\": ";
    const size_t start = text.find(key);
    if (start == std::string::npos)
        return -1;
    int64_t tenths = 0;
    bool digits = false;
    for (size_t i = start + key.size(); i < text.size(); ++i)
    {
        const char c = text[i];
        if (c >= '0' && c <= '9')
        {
            tenths = tenths * 10 + (c - '0');
            digits = true;
        }
        else if (c != '.')
            break;
    }
    return digits ? tenths : -1;
}

} // namespace PellworthBench
