#pragma once

#include <cstddef>

// One text of the user interface: where the language file keeps it and its
// built-in Korean and English texts (UTF-8).
struct LanguageEntry {
    const char* section;
    const char* key;        // key of the Korean set
    const char* korean;
    const char* english;
    // Key of the English set when it differs from the Korean one (only the
    // exit button's).
    const char* englishKey = nullptr;

    const char* KeyFor(bool koreanSet) const
    {
        return koreanSet || !englishKey ? key : englishKey;
    }
};

// Every entry, section by section, in the order the language file is read.
const LanguageEntry* LanguageEntries(std::size_t* count);
