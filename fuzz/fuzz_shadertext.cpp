// Shader text comparison: a story's shader source, as text from outside, set against the
// default pair the batched screen pass stands for and against itself. The input is also read
// as a recipe for the shipped pair laid out anew: each run of white space between its tokens
// given other white space and comments (line comments ended by a line feed, a carriage return
// or both), which must compare the same, and then one of its tokens changed, which must not.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gl_renderer.h"

// The recipe's next byte; 0 once it is used up.
struct Recipe {
    const uint8_t* at;
    const uint8_t* end;
    uint8_t        next() { return at < end ? *at++ : 0; }
};

// Text inside a comment: any byte but the ones that could end it early, start another or join lines.
static void commentText(Recipe* r, std::string* out) {
    for (int32 n = r->next() % 8; n > 0; n--) {
        char c = (char)r->next();
        if (c == 0 || c == '\n' || c == '\r' || c == '\\' || c == '*' || c == '/') c = 'c';
        out->push_back(c);
    }
}

// White space and comments in place of one run of white space: never empty, and ended by
// white space, so that it parts the tokens around it as the run did.
static void gap(Recipe* r, std::string* out) {
    static const char* const SPACES[] = {" ", "\t", "\n", "\r", "\r\n", "\v", "\f", "  \n\t"};
    static const char* const LINE_ENDS[] = {"\n", "\r", "\r\n"};
    for (int32 n = r->next() % 4; n > 0; n--) {
        uint8_t kind = r->next();
        out->append(SPACES[kind % 8]);
        if (kind & 0x10) {
            out->append("/*");
            commentText(r, out);
            out->append("*/");
        }
        if (kind & 0x20) {
            out->append("//");
            commentText(r, out);
            out->append(LINE_ENDS[r->next() % 3]);
        }
    }
    out->append(SPACES[r->next() % 8]);
}

// The shipped text without its line comments (it has no other kind, and no '/' outside them).
static std::string shippedCode(const char* shipped) {
    std::string code;
    for (const char* c = shipped; *c;) {
        if (c[0] == '/' && c[1] == '/') {
            while (*c && *c != '\n') c++;
            continue;
        }
        code.push_back(*c++);
    }
    return code;
}

static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The shipped text laid out anew; *tokenAt gets the offset of a character outside the gaps,
// chosen by the recipe.
static std::string relaidOut(const char* shipped, Recipe* r, size_t* tokenAt) {
    std::string code = shippedCode(shipped), out;
    gap(r, &out);
    size_t choice = r->next() * 256u + r->next(), tokens = 0;
    *tokenAt = 0;
    for (size_t i = 0; i < code.size();) {
        if (isSpace(code[i])) {
            while (i < code.size() && isSpace(code[i])) i++;
            gap(r, &out);
            continue;
        }
        if (tokens++ == choice % 2048 || *tokenAt == 0) *tokenAt = out.size();
        out.push_back(code[i++]);
    }
    gap(r, &out);
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    char* text = (char*)malloc(size + 1);   // the catalogue's zero byte after the file
    memcpy(text, data, size);
    text[size] = 0;
    const char* pair[] = {BATCH_EQUIVALENT_VERTEX, BATCH_EQUIVALENT_FRAGMENT};
    for (const char* shipped : pair) {
        if (sameShaderText(text, shipped) != sameShaderText(shipped, text)) __builtin_trap();
    }
    // A text is the same as itself, unless it has what is never taken for the shipped pair: a
    // backslash (never), a '#', or a comment opened (which may never end).
    byte self = sameShaderText(text, text);
    if (self && strchr(text, '\\')) __builtin_trap();
    if (!self && !strchr(text, '\\') && !strchr(text, '#') && !strstr(text, "/*")) __builtin_trap();
    free(text);

    Recipe recipe = {data, data + size};
    for (const char* shipped : pair) {
        size_t tokenAt = 0;
        std::string relaid = relaidOut(shipped, &recipe, &tokenAt);
        if (!sameShaderText(relaid.c_str(), shipped) || !sameShaderText(shipped, relaid.c_str())) __builtin_trap();
        if (!sameShaderText(relaid.c_str(), relaid.c_str())) __builtin_trap();
        char was = relaid[tokenAt];
        relaid[tokenAt] = was == 'q' ? 'k' : 'q';   // another token, and no comment or line join
        if (sameShaderText(relaid.c_str(), shipped) || sameShaderText(shipped, relaid.c_str())) __builtin_trap();
    }
    return 0;
}
