// Writes Modified Huffman coded rows bit by bit, for fixtures, and renders
// the rows a decoder should give. Its code words are typed here from the
// T.4 recommendation, apart from the module's own lists, so that each can
// check the other.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace faxtest {

struct T4Code {
    int run;           // run length; -1 for EOL
    const char *bits;  // first bit first
};

// Terminating codes, run lengths 0 to 63.
inline const std::vector<T4Code> &t4_white_terminating() {
    static const std::vector<T4Code> codes = {
        {0, "00110101"},  {1, "000111"},   {2, "0111"},     {3, "1000"},     {4, "1011"},
        {5, "1100"},      {6, "1110"},     {7, "1111"},     {8, "10011"},    {9, "10100"},
        {10, "00111"},    {11, "01000"},   {12, "001000"},  {13, "000011"},  {14, "110100"},
        {15, "110101"},   {16, "101010"},  {17, "101011"},  {18, "0100111"}, {19, "0001100"},
        {20, "0001000"},  {21, "0010111"}, {22, "0000011"}, {23, "0000100"}, {24, "0101000"},
        {25, "0101011"},  {26, "0010011"}, {27, "0100100"}, {28, "0011000"}, {29, "00000010"},
        {30, "00000011"}, {31, "00011010"}, {32, "00011011"}, {33, "00010010"}, {34, "00010011"},
        {35, "00010100"}, {36, "00010101"}, {37, "00010110"}, {38, "00010111"}, {39, "00101000"},
        {40, "00101001"}, {41, "00101010"}, {42, "00101011"}, {43, "00101100"}, {44, "00101101"},
        {45, "00000100"}, {46, "00000101"}, {47, "00001010"}, {48, "00001011"}, {49, "01010010"},
        {50, "01010011"}, {51, "01010100"}, {52, "01010101"}, {53, "00100100"}, {54, "00100101"},
        {55, "01011000"}, {56, "01011001"}, {57, "01011010"}, {58, "01011011"}, {59, "01001010"},
        {60, "01001011"}, {61, "00110010"}, {62, "00110011"}, {63, "00110100"},
    };
    return codes;
}

inline const std::vector<T4Code> &t4_black_terminating() {
    static const std::vector<T4Code> codes = {
        {0, "0000110111"},    {1, "010"},           {2, "11"},            {3, "10"},
        {4, "011"},           {5, "0011"},          {6, "0010"},          {7, "00011"},
        {8, "000101"},        {9, "000100"},        {10, "0000100"},      {11, "0000101"},
        {12, "0000111"},      {13, "00000100"},     {14, "00000111"},     {15, "000011000"},
        {16, "0000010111"},   {17, "0000011000"},   {18, "0000001000"},   {19, "00001100111"},
        {20, "00001101000"},  {21, "00001101100"},  {22, "00000110111"},  {23, "00000101000"},
        {24, "00000010111"},  {25, "00000011000"},  {26, "000011001010"}, {27, "000011001011"},
        {28, "000011001100"}, {29, "000011001101"}, {30, "000001101000"}, {31, "000001101001"},
        {32, "000001101010"}, {33, "000001101011"}, {34, "000011010010"}, {35, "000011010011"},
        {36, "000011010100"}, {37, "000011010101"}, {38, "000011010110"}, {39, "000011010111"},
        {40, "000001101100"}, {41, "000001101101"}, {42, "000011011010"}, {43, "000011011011"},
        {44, "000001010100"}, {45, "000001010101"}, {46, "000001010110"}, {47, "000001010111"},
        {48, "000001100100"}, {49, "000001100101"}, {50, "000001010010"}, {51, "000001010011"},
        {52, "000000100100"}, {53, "000000110111"}, {54, "000000111000"}, {55, "000000100111"},
        {56, "000000101000"}, {57, "000001011000"}, {58, "000001011001"}, {59, "000000101011"},
        {60, "000000101100"}, {61, "000001011010"}, {62, "000001100110"}, {63, "000001100111"},
    };
    return codes;
}

// Make-up codes, 64 to 1728 in steps of 64.
inline const std::vector<T4Code> &t4_white_makeup() {
    static const std::vector<T4Code> codes = {
        {64, "11011"},       {128, "10010"},      {192, "010111"},     {256, "0110111"},
        {320, "00110110"},   {384, "00110111"},   {448, "01100100"},   {512, "01100101"},
        {576, "01101000"},   {640, "01100111"},   {704, "011001100"},  {768, "011001101"},
        {832, "011010010"},  {896, "011010011"},  {960, "011010100"},  {1024, "011010101"},
        {1088, "011010110"}, {1152, "011010111"}, {1216, "011011000"}, {1280, "011011001"},
        {1344, "011011010"}, {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"},
        {1600, "010011010"}, {1664, "011000"},    {1728, "010011011"},
    };
    return codes;
}

inline const std::vector<T4Code> &t4_black_makeup() {
    static const std::vector<T4Code> codes = {
        {64, "0000001111"},      {128, "000011001000"},   {192, "000011001001"},
        {256, "000001011011"},   {320, "000000110011"},   {384, "000000110100"},
        {448, "000000110101"},   {512, "0000001101100"},  {576, "0000001101101"},
        {640, "0000001001010"},  {704, "0000001001011"},  {768, "0000001001100"},
        {832, "0000001001101"},  {896, "0000001110010"},  {960, "0000001110011"},
        {1024, "0000001110100"}, {1088, "0000001110101"}, {1152, "0000001110110"},
        {1216, "0000001110111"}, {1280, "0000001010010"}, {1344, "0000001010011"},
        {1408, "0000001010100"}, {1472, "0000001010101"}, {1536, "0000001011010"},
        {1600, "0000001011011"}, {1664, "0000001100100"}, {1728, "0000001100101"},
    };
    return codes;
}

// Extended make-up codes 1792 to 2560, the same for both colours.
inline const std::vector<T4Code> &t4_extended_makeup() {
    static const std::vector<T4Code> codes = {
        {1792, "00000001000"},  {1856, "00000001100"},  {1920, "00000001101"},
        {1984, "000000010010"}, {2048, "000000010011"}, {2112, "000000010100"},
        {2176, "000000010101"}, {2240, "000000010110"}, {2304, "000000010111"},
        {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
        {2560, "000000011111"},
    };
    return codes;
}

constexpr const char *kT4Eol = "000000000001";

enum class Colour { White, Black };

// A terminating or make-up code word of a colour for a run length (a
// multiple of 64 from 64 to 2560, or 0 to 63).
inline std::string t4_code(Colour colour, int run) {
    const std::vector<T4Code> &terminating =
        colour == Colour::White ? t4_white_terminating() : t4_black_terminating();
    const std::vector<T4Code> &makeup = colour == Colour::White ? t4_white_makeup() : t4_black_makeup();
    if (run < 64) return terminating.at(static_cast<size_t>(run)).bits;
    if (run <= 1728) return makeup.at(static_cast<size_t>(run / 64 - 1)).bits;
    return t4_extended_makeup().at(static_cast<size_t>(run / 64 - 28)).bits;
}

// Each byte's bits in reverse order: fill order 2.
inline std::vector<uint8_t> lsb_first(std::vector<uint8_t> bytes) {
    for (uint8_t &b : bytes) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i)
            if (b & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
        b = r;
    }
    return bytes;
}

class BitWriter {
public:
    // Bits as text, first bit first: "0011".
    BitWriter &bits(const std::string &text) {
        for (char c : text) put_bit(c == '1');
        return *this;
    }
    BitWriter &zeros(int n) { return bits(std::string(static_cast<size_t>(n), '0')); }
    BitWriter &eol() { return bits(kT4Eol); }
    // Zero fill up to the next byte boundary.
    BitWriter &align() {
        while (count_ % 8) put_bit(false);
        return *this;
    }
    // One run the way an encoder writes it: extended make-up words while
    // they fit, then one make-up word, then the terminating word.
    BitWriter &run(Colour colour, int length) {
        while (length >= 2560 + 64) {
            bits(t4_code(colour, 2560));
            length -= 2560;
        }
        if (length >= 64) bits(t4_code(colour, length / 64 * 64));
        return bits(t4_code(colour, length % 64));
    }
    // Alternating runs, white first.
    BitWriter &runs(const std::vector<int> &lengths) {
        Colour colour = Colour::White;
        for (int length : lengths) {
            run(colour, length);
            colour = colour == Colour::White ? Colour::Black : Colour::White;
        }
        return *this;
    }
    // An EOL, then the row's runs.
    BitWriter &row(const std::vector<int> &lengths) { return eol().runs(lengths); }

    size_t bit_count() const { return count_; }
    // The bytes so far, the last one filled up with 0 bits.
    std::vector<uint8_t> bytes() const { return bytes_; }
    // The same bits stored least significant bit first.
    std::vector<uint8_t> bytes_lsb_first() const { return lsb_first(bytes_); }

private:
    void put_bit(bool one) {
        if (count_ % 8 == 0) bytes_.push_back(0);
        if (one) bytes_.back() |= static_cast<uint8_t>(0x80 >> (count_ % 8));
        ++count_;
    }

    std::vector<uint8_t> bytes_;
    size_t count_ = 0;
};

// The row a decoder gives for alternating runs, white first: (width + 7) / 8
// bytes, 1 for white when whiteIsOne, pixels past the runs white, bits past
// the width 1 unless the last run reaches past the width.
inline std::vector<uint8_t> rendered_row(int width, const std::vector<int> &lengths, bool whiteIsOne = true) {
    const int bitsInRow = (width + 7) / 8 * 8;
    std::vector<bool> painted(static_cast<size_t>(bitsInRow), false);  // the colour written as 0
    int position = 0;
    bool black = false;
    for (int length : lengths) {
        bool paint = black == whiteIsOne;
        for (int i = position; i < position + length && i < bitsInRow; ++i) painted[static_cast<size_t>(i)] = paint;
        position += length;
        black = !black;
        if (position >= width) break;
    }
    std::vector<uint8_t> row(static_cast<size_t>(bitsInRow / 8), 0xFF);
    for (int i = 0; i < bitsInRow; ++i)
        if (painted[static_cast<size_t>(i)]) row[static_cast<size_t>(i / 8)] &= static_cast<uint8_t>(~(0x80 >> (i % 8)));
    return row;
}

}  // namespace faxtest
