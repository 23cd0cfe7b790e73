// Base64: the 72-character lines, padding, skipped characters and rejected input.
#include <gtest/gtest.h>

#include "base64.h"
#include "memoryTools.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Encodes, copies the text and frees the tracked block; a null result fails the check and gives
// "".
static std::string encoded(const std::string& bytes, int32* outLen = nullptr) {
    char* text = base64Encode((const byte*)bytes.data(), (int32)bytes.size(), outLen);
    EXPECT_NE(text, nullptr);
    std::string s = text ? text : "";
    TRACKED_FREE(text);
    return s;
}

// Decoded bytes, or "<null>" when the decoder refuses.
static std::string decoded(const std::string& text) {
    // n starts at -1 so a length the decoder never set would show.
    int32 n = -1;
    byte* out = base64Decode((const byte*)text.data(), (uint32)text.size(), &n);
    if (!out) return "<null>";
    std::string s((const char*)out, (size_t)n);
    TRACKED_FREE(out);
    return s;
}

TEST(Base64, EncodeBreaksLinesAfter72Characters) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"Man", "TWFu\n"}, {"M", "TQ==\n"}, {"Ma", "TWE=\n"}, {"", ""}, {std::string("\0\xff\x10", 3), "AP8Q\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(encoded(c.bytes), c.text) << c.bytes;

    int32 n = -1;
    EXPECT_EQ(encoded("Man", &n), "TWFu\n");
    // The length counts the newline: 4 characters + 1 = 5.
    EXPECT_EQ(n, 5);

    // 54 bytes encode to exactly 72 characters, so one full line plus its newline is 73.
    std::string line54(54, 'a');
    std::string text = encoded(line54, &n);
    EXPECT_EQ(n, 73);
    EXPECT_EQ(text.find('\n'), 72u);
    // 55 bytes: 72 characters, newline, "Yg==", newline: 78.
    text = encoded(line54 + "b", &n);
    EXPECT_EQ(n, 78);
    EXPECT_EQ(text.substr(72), "\nYg==\n");
    // 108 bytes give 144 characters: two lines of 72 and two newlines, 146.
    text = encoded(std::string(108, 'x'), &n);  // two full lines, no empty third
    EXPECT_EQ(n, 146);
    EXPECT_EQ(text.back(), '\n');
    // A negative length is refused with null.
    EXPECT_EQ(base64Encode((const byte*)"", -1, nullptr), nullptr);
}

TEST(Base64, RandomBlocksRoundTrip) {
    // Fixed seed keeps the 301 blocks the same on every run.
    srand(7);
    for (int32 len = 0; len <= 300; len++) {
        std::string bytes;
        for (int32 i = 0; i < len; i++) bytes += (char)(rand() & 0xFF);
        std::string text = encoded(bytes);
        size_t lineStart = 0;
        for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', lineStart)) {
            EXPECT_LE(nl - lineStart, 72u);
            lineStart = nl + 1;
        }
        // Empty input is skipped because the decoder refuses empty text.
        if (len == 0) continue;
        ASSERT_EQ(decoded(text), bytes) << len;
    }
}

TEST(Base64, DecodeSkipsForeignCharactersAndRefusesBadCounts) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    // Foreign characters are skipped; a count of valid characters that is not a whole group, or
    // more than two padding characters, is refused.
    const Case cases[] = {
        {"TWFu", "Man"},      {"TQ==", "M"},
        {"TWE=", "Ma"},       {"TW\nFu\n", "Man"},
        {" T W F u ", "Man"}, {std::string("TW\0Fu", 5), "Man"},  // a zero byte inside the length is skipped too
        {"TQ==TWFu", "M"},                                        // decoding stops after the padded group
        {"TWFuTQ==", "ManM"}, {"TWFu!", "Man"},
        {"TWFuT", "<null>"},  // five valid characters
        {"T===", "<null>"},   // more than two padding characters
        {"", "<null>"},       {"\n\n", "<null>"},
        {"ABC", "<null>"},
    };
    for (const Case& c : cases) EXPECT_EQ(decoded(c.text), c.bytes) << "'" << c.text << "'";

    // Live blocks are counted around a refused decode to show its output buffer is released.
    int32 live = countLiveAllocations();
    EXPECT_EQ(decoded("T==="), "<null>");
    EXPECT_EQ(countLiveAllocations(), live);  // the refused block was released
}
