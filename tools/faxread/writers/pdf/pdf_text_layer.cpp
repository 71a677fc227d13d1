/*
 * Copies a one-page PDF held in memory into the PDF being written, as a form XObject with its own
 * resources. place() parses and checks the page, turns its resources into text and writes the
 * form. While that text is built, Copy gives each indirect object it meets a new number and queues
 * it; write_pending() then writes the queue. The font dictionary's text and names stay behind for
 * the next call, so later layers can point to fonts already written.
 */
#include "writers/pdf/pdf_text_layer.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <deque>
#include <map>

#include "io/errors.h"

namespace {

using Object = QPDFObjectHandle;

std::string name_text(const std::string &key) { return Object::newName(key).unparse(); }

std::string buffer_text(const std::shared_ptr<Buffer> &b) {
    return b ? std::string(reinterpret_cast<const char *>(b->getBuffer()), b->getSize()) : std::string();
}

// The layer's objects as this file numbers them, each written once.
class Copy {
public:
    explicit Copy(PdfFile &file) : file_(file) {}

    // The value as PDF text, its indirect objects by their new numbers.
    std::string text(Object h, bool top = false) {
        // With top the object's own body is wanted; without it write_pending() would write an
        // object that is just a reference to itself. Stopping at references also ends the
        // recursion where objects point back to each other.
        if (!top && h.isIndirect()) return std::to_string(number_of(h)) + " 0 R";
        if (h.isArray()) {
            std::string out = "[";
            for (int i = 0; i < h.getArrayNItems(); ++i) out += (i ? " " : "") + text(h.getArrayItem(i));
            return out + "]";
        }
        if (h.isDictionary()) return "<< " + entries(h, {}) + " >>";
        return h.unparse();
    }

    // A dictionary's entries but those left out, in key order.
    std::string entries(Object dict, const std::vector<std::string> &leftOut) {
        std::string out;
        for (const std::string &key : dict.getKeys()) {
            bool skip = false;
            for (const std::string &l : leftOut) skip = skip || key == l;
            if (!skip) out += name_text(key) + " " + text(dict.getKey(key)) + " ";
        }
        return out;
    }

    // Writes every object met so far, and those they lead to.
    void write_pending() {
        while (!pending_.empty()) {
            // Taken off the queue before it is written, because text() and entries() may append
            // more objects to it.
            auto [h, number] = pending_.front();
            pending_.pop_front();
            if (h.isStream()) {
                // The bytes stay encoded as they are, so the copied /Filter entry still describes
                // them.
                std::string raw = buffer_text(h.getRawStreamData());
                file_.stream(number, entries(h.getDict(), {"/Length"}), raw, false);
            } else {
                file_.object(number, text(h, true));
            }
        }
    }

private:
    uint32_t number_of(Object h) {
        // The number is fixed on first meeting, before the object is written, so a second
        // reference or a cycle gets the same number and queues nothing.
        auto [it, fresh] = numbers_.emplace(h.getObjGen(), 0);
        if (fresh) {
            it->second = file_.reserve();
            pending_.emplace_back(h, it->second);
        }
        return it->second;
    }

    PdfFile &file_;
    // Object ids are unique only within one source PDF, so a Copy serves a single layer.
    std::map<QPDFObjGen, uint32_t> numbers_;
    std::deque<std::pair<Object, uint32_t>> pending_;
};

std::string page_contents(QPDFPageObjectHelper &page) {
    std::string content;
    // The newline keeps tokens of neighbouring streams apart: "q" followed by "BT" must not become
    // "qBT".
    for (Object stream : page.getPageContents()) content += buffer_text(stream.getStreamData(qpdf_dl_generalized)) + "\n";
    return content;
}

std::vector<std::string> keys_of(Object dict) {
    std::vector<std::string> keys;
    if (dict.isDictionary())
        for (const std::string &k : dict.getKeys()) keys.push_back(k);
    return keys;
}

}  // namespace

TextLayers::Placed TextLayers::place(const std::string &layerPdf) {
    QPDF layer;
    layer.setSuppressWarnings(true);
    // qpdf reads from these bytes without copying them, so layerPdf has to outlive layer.
    layer.processMemoryFile("text layer", layerPdf.data(), layerPdf.size());
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(layer).getAllPages();
    if (pages.size() != 1) throw FaxError("the text layer is not one page");
    Object box = pages[0].getMediaBox();
    if (!box.isRectangle()) throw FaxError("the text layer has no page box");
    Object::Rectangle r = box.getArrayAsRectangle();
    Placed placed{file_.reserve(), r.urx - r.llx, r.ury - r.lly};
    if (placed.width <= 0 || placed.height <= 0) throw FaxError("the text layer's page is empty");

    Copy copy(file_);
    // getAttribute also finds resources inherited from the page tree.
    Object resources = pages[0].getAttribute("/Resources", false);
    std::string resourcesText = "<< >>";
    if (resources.isDictionary()) {
        Object fonts = resources.getKey("/Font");
        std::vector<std::string> names = keys_of(fonts);
        // Page content picks fonts by resource name, so the kept dictionary is reused only under
        // the same names; a layer with others gets its own copy.
        bool shared = !fonts_.empty() && names == fontNames_;
        std::string fontText = shared ? fonts_ : fonts.isDictionary() ? copy.text(fonts) : std::string();
        if (fonts_.empty() && !fontText.empty()) {
            fonts_ = fontText;
            fontNames_ = names;
        }
        resourcesText = "<< " + copy.entries(resources, {"/Font"}) + (fontText.empty() ? "" : "/Font " + fontText) + " >>";
    }
    std::string bbox = "[" + pdf_number(r.llx) + " " + pdf_number(r.lly) + " " + pdf_number(r.urx) + " " +
                       pdf_number(r.ury) + "]";
    file_.stream(placed.form, "/Type /XObject /Subtype /Form /BBox " + bbox + " /Resources " + resourcesText,
                 page_contents(pages[0]), true);
    // Comes after the resources have queued what they refer to, and while layer is still alive to
    // supply the streams.
    copy.write_pending();
    return placed;
}
