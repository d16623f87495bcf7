// CRegExp: the filter matcher. Compiles one short pattern into a byte code and searches a text.
// The new-message dispatch makes one object per pass and calls Match for every filter pattern
// and every field of a record. Main thread only; an object holds one compiled pattern at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class CRegExp {
  public:
    // Byte-code items. Operand bytes follow where noted.
    enum Op : std::uint8_t {
        LITERAL = 0x01,  // c
        BOL = 0x02,
        EOL = 0x03,
        ANY = 0x04,
        SET = 0x05,    // n, members (n = member bytes + 1)
        NSET = 0x06,   // n, members
        STAR = 0x07,   // operand item, END
        PLUS = 0x08,   // operand item, END
        RANGE = 0x09,  // lo, hi (inside a set only)
        END = 0x0E,
    };

    static constexpr std::uint8_t kModeCode = 0x0A;
    static constexpr std::uint8_t kModePlain = 0x0B;
    static constexpr std::uint8_t kCaseExact = 0x0C;
    static constexpr std::uint8_t kCaseIgnored = 0x0D;
    static constexpr std::uint32_t kIgnoreCase = 0x100;
    static constexpr std::size_t kProgramSize = 198;

    using Program = std::array<std::uint8_t, kProgramSize>;

    // The program always runs with kIgnoreCase; other options exist for tests only.
    explicit CRegExp(std::uint32_t options = kIgnoreCase) : options_(options) {}

    // Compiles pattern and searches text (both zero-terminated). A pattern that does not
    // compile matches nothing; a null pointer counts as a failed pattern or an empty text.
    bool Match(const char* pattern, const char* text);

    // Returns false when the pattern is malformed or its byte code does not fit the program;
    // the object then matches nothing until the next successful Compile.
    bool Compile(const char* pattern);

    // True when the last compiled pattern occurs somewhere in text. Any text length is searched
    // in full, in place; nothing is copied.
    bool Search(const char* text) const;

    std::uint8_t ModeByte() const { return mode_; }
    std::uint8_t CaseByte() const { return case_; }
    std::uint32_t Options() const { return options_; }
    // Byte code (ending END, 0) in code mode, or the zero-terminated pattern text in plain mode.
    const Program& ProgramBytes() const { return program_; }
    bool IsCompiled() const { return compiled_; }

  private:
    struct SearchState;

    bool CompileSet(const char*& c, const char* end, std::size_t& out);
    void FoldProgram(std::size_t length);
    std::size_t ItemLength(std::size_t q) const;
    bool MatchItem(std::size_t q, std::uint8_t c) const;
    // Returns the text position just after a match of the program from q on at p, or nullptr.
    const char* MatchHere(SearchState& state, const char* p, std::size_t q) const;

    std::uint8_t mode_ = kModePlain;
    std::uint8_t case_ = kCaseExact;
    bool compiled_ = false;
    Program program_{};
    std::uint32_t options_;
};
