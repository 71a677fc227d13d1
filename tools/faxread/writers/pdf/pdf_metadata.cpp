/*
 * Turns a fax page's TIFF text tags into the values of a PDF's Info dictionary, and renders the
 * same values as an XMP packet. pdf_metadata() reads the tags, puts the texts through cleaned()
 * and forms the date twice, once in each format's notation. xmp_packet() builds the XML from that
 * result, escaping the values as it goes. A missing tag or an unusable date becomes an empty
 * string, and an empty string leaves its element out.
 */
#include "writers/pdf/pdf_metadata.h"

#include <cctype>
#include <cstdint>
#include <vector>

#include "io/utf8.h"

namespace {

// TIFF's numbers of the text tags a fax page carries.
constexpr uint16_t kDocumentName = 269, kImageDescription = 270, kMake = 271, kModel = 272, kSoftware = 305,
                   kDateTime = 306, kArtist = 315, kHostComputer = 316;

// An empty string counts as valid; a single bad sequence makes the whole text invalid.
bool is_valid_utf8(const std::string &s) {
    for (size_t i = 0; i < s.size();) {
        size_t bytes = utf8_sequence(s, i);
        if (bytes == 0) return false;
        i += bytes;
    }
    return true;
}

// Control characters have no place in a title, nor U+FFFE and U+FFFF in
// XML; tabs and line ends become spaces.
std::string cleaned(const std::string &text) {
    // as_utf8() comes first so that the loop finds a valid sequence at each step: a length of 0
    // would keep i where it is for good.
    std::string utf8 = as_utf8(text), out;
    for (size_t i = 0; i < utf8.size();) {
        size_t bytes = utf8_sequence(utf8, i);
        uint32_t cp = utf8_code_point(utf8, i, bytes);
        // Other control characters vanish without a space. A text ending in a carriage return and
        // line feed first gets two spaces, which the trimming below takes off again.
        if (cp >= 0x20 && cp != 0x7F && cp != 0xFFFE && cp != 0xFFFF)
            out.append(utf8, i, bytes);
        else if (cp == '\t' || cp == '\n' || cp == '\r')
            out += ' ';
        i += bytes;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Empty parts leave no stray separator: "A", "" and "B" joined by "; " give "A; B".
std::string joined(const std::vector<std::string> &parts, const char *separator) {
    std::string out;
    for (const std::string &p : parts) {
        if (p.empty()) continue;
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

// month must be 1 to 12, as it indexes the table. 1900 is no leap year, 2000 is one.
int days_in_month(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// TIFF's DateTime is "YYYY:MM:DD HH:MM:SS" (space padded at most); anything
// else, or a day the calendar has not, is not a date.
bool parse_tiff_date(const std::string &s, std::string *digits) {
    static const char shape[] = "dddd:dd:dd dd:dd:dd";
    // The shape has 19 characters, and sizeof counts its closing null as well. A shorter text
    // fails here, so the loop below can index s freely.
    if (s.size() < sizeof shape - 1) return false;
    if (s.find_first_not_of(' ', sizeof shape - 1) != std::string::npos) return false;
    // On a false return digits may hold the part read so far; callers should use it after true
    // alone.
    digits->clear();
    for (size_t i = 0; i + 1 < sizeof shape; ++i) {
        if (shape[i] == 'd') {
            if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
            *digits += s[i];
        } else if (s[i] != shape[i]) {
            return false;
        }
    }
    // The loop has let through just digits, 14 of them, so stoi() cannot throw.
    int year = std::stoi(digits->substr(0, 4)), month = std::stoi(digits->substr(4, 2));
    int day = std::stoi(digits->substr(6, 2));
    int hour = std::stoi(digits->substr(8, 2)), minute = std::stoi(digits->substr(10, 2));
    int second = std::stoi(digits->substr(12, 2));
    // The month is tested before days_in_month() needs it, and && stops at the first failure. A
    // leap second, 60, is refused.
    return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month) && hour < 24 && minute < 60 &&
           second < 60;
}

// Works byte by byte, which suits UTF-8: bytes of longer sequences are 80 hex or above and match
// none of the cases. Control characters pass through, so cleaned() has to remove them beforehand.
std::string xml_escaped(const std::string &s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// XMP holds titles and descriptions as alternatives by language; x-default marks the one given
// here.
std::string xmp_alt(const char *element, const std::string &value) {
    if (value.empty()) return "";
    return std::string("   <") + element + "><rdf:Alt><rdf:li xml:lang=\"x-default\">" + xml_escaped(value) +
           "</rdf:li></rdf:Alt></" + element + ">\n";
}

std::string xmp_simple(const char *element, const std::string &value) {
    if (value.empty()) return "";
    return std::string("   <") + element + ">" + xml_escaped(value) + "</" + element + ">\n";
}

// An ordered list with one entry, even if the value names several people.
std::string xmp_seq(const char *element, const std::string &value) {
    if (value.empty()) return "";
    return std::string("   <") + element + "><rdf:Seq><rdf:li>" + xml_escaped(value) + "</rdf:li></rdf:Seq></" +
           element + ">\n";
}

}  // namespace

std::string as_utf8(const std::string &text) {
    // Text that is not valid UTF-8 is read as Latin-1, where a byte is its own code point. The
    // choice is for the whole text, so one bad byte also turns its valid longer sequences into
    // several characters each.
    if (is_valid_utf8(text)) return text;
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += char(c);
        } else {
            // E9 becomes C3 A9: its top two bits go into the first byte, its low six into the
            // second.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

PdfMetadata pdf_metadata(const PageMetadata &page, const std::string &producer) {
    auto tag = [&](uint16_t number) {
        auto it = page.text.find(number);
        return it == page.text.end() ? std::string() : cleaned(it->second);
    };
    PdfMetadata m;
    m.title = tag(kDocumentName);
    m.subject = tag(kImageDescription);
    m.author = tag(kArtist);
    // The program that made the fax; the machine and host that sent it are keywords.
    m.creator = tag(kSoftware);
    // Tags that are absent drop out, so a model alone stands without a separator.
    m.keywords = joined({tag(kMake), tag(kModel), tag(kHostComputer)}, "; ");
    std::string d;
    auto date = page.text.find(kDateTime);
    if (date != page.text.end() && parse_tiff_date(date->second, &d)) {
        // d is YYYYMMDDhhmmss. TIFF's DateTime has no time zone; both notations mark it as UTC
        // with Z, so Info and XMP give the same moment.
        m.creationDate = "D:" + d + "Z";
        m.xmpDate = d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + "T" + d.substr(8, 2) + ":" +
                    d.substr(10, 2) + ":" + d.substr(12, 2) + "Z";
    }
    m.producer = producer;
    return m;
}

std::string xmp_packet(const PdfMetadata &m, bool pdfa) {
    // The PDF/A part and conformance need the pdfaid prefix declared below, so both depend on the
    // same flag.
    std::string archive = pdfa ? "   <pdfaid:part>2</pdfaid:part>\n   <pdfaid:conformance>B</pdfaid:conformance>\n" : "";
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\"\n"
           "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
           "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
           "    xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"" +
           std::string(pdfa ? "\n    xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"" : "") +
           ">\n" + archive +
           "   <dc:format>application/pdf</dc:format>\n" +
           xmp_alt("dc:title", m.title) + xmp_alt("dc:description", m.subject) + xmp_seq("dc:creator", m.author) +
           xmp_simple("xmp:CreateDate", m.xmpDate) + xmp_simple("xmp:ModifyDate", m.xmpDate) + xmp_simple("xmp:CreatorTool", m.creator) +
           xmp_simple("pdf:Keywords", m.keywords) + xmp_simple("pdf:Producer", m.producer) +
           "  </rdf:Description>\n"
           " </rdf:RDF>\n"
           "</x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>\n";
}
