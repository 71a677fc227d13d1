/*
 * Builds a PDF page by page on a PdfFile, sending each page's image to the file while it is being
 * coded. add_page() writes the image, an optional text layer, the drawing instructions and the
 * page object, then notes the page's number; begin_part() notes where a merged input starts.
 * finish() turns these notes into the page tree and outline, adds the metadata, and writes the
 * catalogue last because it points to them. Objects refer to each other by numbers reserved ahead
 * of writing, so a page can name a parent that is written long after it.
 */
#include "writers/pdf/pdf_document.h"

#include <cmath>
#include <vector>

#include "writers/group4.h"
#include "writers/pdf/icc_profile.h"
#include "writers/pdf/pdf_file.h"
#include "writers/pdf/pdf_text_layer.h"

namespace {

constexpr double kPointsPerInch = 72;
// A page tree node holds this many kids: PDF/A's readers take arrays of 8,191.
constexpr size_t kKidsPerNode = 1000;
// PDF/A's largest page side in default units; larger pages use a larger unit.
constexpr double kLargestSide = 14400;

// The generation is 0 throughout, as PdfFile writes its objects.
std::string ref(uint32_t number) { return std::to_string(number) + " 0 R"; }

std::string rectangle(double width, double height) {
    return "[0 0 " + pdf_number(width) + " " + pdf_number(height) + "]";
}

// From the upright layer's box onto the page as stored, which /Rotate
// turns clockwise by turn degrees when shown.
std::string layer_matrix(PageSize page, const TextLayers::Placed &layer, uint32_t turn) {
    // Turned by 90 or 270, the layer's width runs along the stored height, so the scales cross
    // over. A 600 by 800 page with turn 90 and a layer of 800 by 600 gives 0 1 -1 0 600 0: the
    // layer's lower left corner lands at (600, 0), the stored lower right, which the clockwise
    // turn brings to the lower left.
    double w = page.width, h = page.height;
    std::vector<double> m;
    switch (turn) {
    case 90: m = {0, h / layer.width, -w / layer.height, 0, w, 0}; break;
    case 180: m = {-w / layer.width, 0, 0, -h / layer.height, w, h}; break;
    case 270: m = {0, -h / layer.width, w / layer.height, 0, 0, h}; break;
    default: m = {w / layer.width, 0, 0, h / layer.height, 0, 0}; break;
    }
    std::string text;
    for (double v : m) text += (text.empty() ? "" : " ") + pdf_number(v);
    return text;
}

}  // namespace

// The state PdfDocument's methods share. layers is built from file, so file must stay declared
// before it: members are initialised in order of declaration.
struct PdfDocument::Parts {
    Parts(std::FILE *f, const std::string &n, bool a) : file(f, n), name(n), pdfa(a), layers(file) {}

    PdfFile file;
    std::string name;
    bool pdfa;
    TextLayers layers;
    PdfMetadata metadata;
    std::vector<uint32_t> pages;   // each page's object
    std::vector<uint32_t> leaves;  // the page tree's lowest nodes, reserved as pages come
    std::vector<std::pair<std::string, size_t>> parts;  // a merged document's inputs: title, first page

    // One outline entry for each input, opening its first page; "" for none.
    std::string write_outline() {
        if (parts.empty()) return "";
        uint32_t outlines = file.reserve();
        std::vector<uint32_t> items;
        // The numbers come first because each entry names its neighbours, and the next one is not
        // written yet.
        for (size_t i = 0; i < parts.size(); ++i) items.push_back(file.reserve());
        for (size_t i = 0; i < parts.size(); ++i) {
            std::string links = (i ? " /Prev " + ref(items[i - 1]) : "") +
                                (i + 1 < items.size() ? " /Next " + ref(items[i + 1]) : "");
            // parts[i].second is the page count when the part began, hence the index of its first
            // page. at() throws if no page came after it.
            file.object(items[i], "<< /Title " + pdf_text(parts[i].first) + " /Parent " + ref(outlines) + links +
                                      " /Dest [" + ref(pages.at(parts[i].second)) + " /Fit] >>");
        }
        file.object(outlines, "<< /Type /Outlines /First " + ref(items.front()) + " /Last " + ref(items.back()) +
                                  " /Count " + std::to_string(items.size()) + " >>");
        return " /Outlines " + ref(outlines);
    }

    // Call this before the page goes into pages: at counts of 0, 1000, 2000 and so on a fresh leaf
    // is reserved, otherwise the last one is shared. The leaf itself is written by
    // write_page_tree().
    uint32_t parent_for_next_page() {
        if (pages.size() % kKidsPerNode == 0) leaves.push_back(file.reserve());
        return leaves.back();
    }

    // Nodes of up to kKidsPerNode kids, level by level up to the root.
    uint32_t write_page_tree() {
        // A document without pages still gets a root, an empty node with a /Count of 0.
        if (leaves.empty()) leaves.push_back(file.reserve());
        std::vector<uint32_t> level = leaves, kids = pages;
        std::vector<uint64_t> counts;
        // Pages under each leaf: 2500 pages give 1000, 1000 and 500. The inner min keeps the
        // unsigned subtraction from going below zero.
        for (size_t i = 0; i < level.size(); ++i)
            counts.push_back(std::min(kKidsPerNode, kids.size() - std::min(kids.size(), i * kKidsPerNode)));
        while (true) {
            std::vector<uint32_t> parents;
            // A level of one node is the root and gets no parent. 2500 pages make three leaves,
            // hence one parent; the next round writes that one as the root, with three kids and a
            // /Count of 2500.
            if (level.size() > 1)
                for (size_t i = 0; i < level.size(); i += kKidsPerNode) parents.push_back(file.reserve());
            std::vector<uint64_t> parentCounts(parents.size(), 0);
            for (size_t i = 0; i < level.size(); ++i) {
                size_t first = i * kKidsPerNode, last = std::min(kids.size(), first + kKidsPerNode);
                std::string list;
                for (size_t k = first; k < last; ++k) list += (k > first ? " " : "") + ref(kids[k]);
                std::string parent = parents.empty() ? "" : " /Parent " + ref(parents[i / kKidsPerNode]);
                file.object(level[i], "<< /Type /Pages" + parent + " /Kids [" + list + "] /Count " +
                                          std::to_string(counts[i]) + " >>");
                // /Count is the number of pages below a node, not of its direct kids, so the sums
                // are carried up.
                if (!parents.empty()) parentCounts[i / kKidsPerNode] += counts[i];
            }
            if (parents.empty()) return level[0];
            kids = level;
            level = parents;
            counts = parentCounts;
        }
    }

    // Empty values are left out; the object is written even when none remain, as the trailer names
    // it.
    uint32_t write_info() {
        const PdfMetadata &m = metadata;
        std::string entries;
        auto add = [&](const char *key, const std::string &value) {
            if (!value.empty()) entries += std::string(" /") + key + " " + pdf_text(value);
        };
        add("Title", m.title);
        add("Subject", m.subject);
        add("Author", m.author);
        add("Creator", m.creator);
        add("Keywords", m.keywords);
        add("Producer", m.producer);
        // The date goes in without pdf_text(), so it must hold no parentheses or backslashes;
        // pdf_metadata() makes it from digits, D: and Z.
        if (!m.creationDate.empty()) entries += " /CreationDate (" + m.creationDate + ") /ModDate (" + m.creationDate + ")";
        uint32_t info = file.reserve();
        file.object(info, "<<" + entries + " >>");
        return info;
    }

    // An sRGB profile (icc-profiles-free's sRGB.icc) as the output intent.
    std::string output_intents() {
        if (!pdfa) return "";
        uint32_t profile = file.reserve();
        file.stream(profile, "/N 3", std::string(reinterpret_cast<const char *>(kIccProfile), kIccProfileBytes), true);
        return " /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB IEC61966-2.1)"
               " /RegistryName (http://www.color.org) /Info (sRGB IEC61966-2.1) /DestOutputProfile " +
               ref(profile) + " >>]";
    }
};

// Readers round the page's size in pixels up (poppler) or to the nearest
// (ghostscript): a hair under the true size, at the six places written,
// gives both the page's own pixel count.
double points_for(uint32_t pixels, double dpi) {
    double exact = pixels * kPointsPerInch / dpi;
    // 1700 pixels at 200 dpi are exactly 612 points and become 611.999999: taking off 1e-7 first
    // makes the floor drop a value that already fits six places.
    return std::floor((exact - 1e-7) * 1e6) / 1e6;
}

PageSize page_size_points(const PageFacts &f, const PageResolution &r) {
    return {points_for(f.width, r.x), points_for(f.height, r.y)};
}

// The PDF header is written here already, so construction can throw FaxError.
PdfDocument::PdfDocument(std::FILE *file, const std::string &name, bool pdfa)
    : parts_(std::make_unique<Parts>(file, name, pdfa)) {}

// Defined here because the header knows Parts only by name. It completes nothing: without finish()
// the output has no page tree or cross-references.
PdfDocument::~PdfDocument() = default;

void PdfDocument::describe(const PdfMetadata &m) { parts_->metadata = m; }

void PdfDocument::add_page(PageRows &page, const PageResolution &resolution, const std::string &textLayer) {
    Parts &p = *parts_;
    PdfFile &file = p.file;
    const PageFacts &f = page.facts();
    PageSize size = page_size_points(f, resolution);
    // A page over 200 inches gets a unit as many times 1/72 inch as it needs.
    double unit = std::max(1.0, std::ceil(std::max(size.width, size.height) / kLargestSide));
    // A longest side of 20000 points gives unit 2 and a box side of 10000; up to 14400 the unit is
    // 1 and the box is the page's size.
    PageSize box{size.width / unit, size.height / unit};

    // /K -1 is Group 4; 0 before decoding is white, the default /BlackIs1 false.
    uint32_t image = file.reserve();
    std::string w = std::to_string(f.width), h = std::to_string(f.height);
    // The dictionary goes out before the rows are coded, so facts() must already give the final
    // width and height.
    file.begin_stream(image, "/Type /XObject /Subtype /Image /Width " + w + " /Height " + h +
                                 " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode"
                                 " /DecodeParms << /K -1 /Columns " + w + " /Rows " + h + " >>");
    // Until end_stream() nothing else may be written to the file, or it would land inside the
    // image's data.
    group4_code(page, [&](const uint8_t *bytes, size_t n) { file.stream_bytes(bytes, n); });
    file.end_stream();

    std::string xobjects = "/Im0 " + ref(image);
    // An image is drawn into the unit square, which cm stretches to the box. Q restores the state,
    // so this scaling does not carry over to the text layer.
    std::string content = "q " + pdf_number(box.width) + " 0 0 " + pdf_number(box.height) + " 0 0 cm /Im0 Do Q\n";
    if (!textLayer.empty()) {
        TextLayers::Placed layer = p.layers.place(textLayer);
        xobjects += " /Text0 " + ref(layer.form);
        content += "q " + layer_matrix(box, layer, page.turn()) + " cm /Text0 Do Q\n";
    }
    uint32_t contents = file.reserve();
    file.stream(contents, "", content, true);
    uint32_t parent = p.parent_for_next_page();
    uint32_t number = file.reserve();
    // The box keeps the stored width and height even for a turned page.
    file.object(number, "<< /Type /Page /Parent " + ref(parent) + " /MediaBox " + rectangle(box.width, box.height) +
                            (unit > 1 ? " /UserUnit " + pdf_number(unit) : "") +
                            // The page shown upright, its pixels as they came.
                            (page.turn() ? " /Rotate " + std::to_string(page.turn()) : "") + " /Resources << /XObject << " +
                            xobjects + " >> >> /Contents " + ref(contents) + " >>");
    // Added last, since parent_for_next_page() counts the pages before this one.
    p.pages.push_back(number);
}

// With five pages already in, the part's first page has index 5. The title goes through as_utf8()
// because pdf_text() reads its input as UTF-8.
void PdfDocument::begin_part(const std::string &title) { parts_->parts.emplace_back(as_utf8(title), parts_->pages.size()); }

void PdfDocument::finish() {
    Parts &p = *parts_;
    PdfFile &file = p.file;
    uint32_t tree = p.write_page_tree();
    std::string outline = p.write_outline();
    uint32_t info = p.write_info();
    uint32_t metadata = file.reserve();
    // Stored uncompressed, so programs that scan the file for an XMP packet can find it.
    file.stream(metadata, "/Type /Metadata /Subtype /XML", xmp_packet(p.metadata, p.pdfa), false);
    std::string intents = p.output_intents();
    uint32_t catalog = file.reserve();
    file.object(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " /Metadata " + ref(metadata) + intents + outline + " >>");
    file.finish(catalog, info);
}
