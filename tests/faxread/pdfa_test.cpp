// PDF/A-2b (ISO 19005-2, level B) as a checklist: no validator is packaged
// in Debian, so each clause that a fax PDF meets by what it holds is one
// assertion over the document as qpdf's JSON shows it (the header over the
// file's first bytes), and each assertion is shown to fail on a document
// made to break it: --no-pdfa output, or faxread's output doctored through
// qpdf. qpdf --check finds nothing, and every page draws back to its pixels.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <functional>

#include "tests/faxread/harness.h"
#include "tests/faxread/pdf_readers.h"
#include "tests/support/hostile_files.h"

namespace {

using namespace fr;
using Object = QPDFObjectHandle;

// Reads qpdf --json=2 of the document (argv[1], streams as stored) and the file (argv[2]);
// prints one line per clause broken, "CLAUSE: what".
const char kChecklist[] = R"PY(
import base64, json, re, sys, xml.dom.minidom, xml.parsers.expat, zlib
doc = json.load(open(sys.argv[1]))["qpdf"][1]
head = open(sys.argv[2], "rb").read(32)
broken = []
def fail(clause, why): broken.append(clause + ": " + why)
def obj(ref): return doc.get("obj:" + ref, {}) if isinstance(ref, str) and ref.endswith(" R") else {}
def value(v):
    o = obj(v)
    if "value" in o: return o["value"]
    if "stream" in o: return o["stream"]["dict"]
    return v
def data(ref):
    stream = obj(ref)["stream"]
    raw = base64.b64decode(stream["data"])
    return zlib.decompress(raw) if stream["dict"].get("/Filter") == "/FlateDecode" else raw
def text(v):
    v = value(v)
    if isinstance(v, str) and v.startswith("u:"): return v[2:]
    if isinstance(v, str) and v.startswith("b:"): return bytes.fromhex(v[2:]).decode("latin-1")
    return None
def walk(v, seen_arrays):
    if isinstance(v, dict):
        for x in v.values(): yield from walk(x, seen_arrays)
        yield v
    elif isinstance(v, list):
        seen_arrays.append(len(v))
        for x in v: yield from walk(x, seen_arrays)
arrays = []
dicts = []
streams = []
for key, o in doc.items():
    if key == "trailer": continue
    if "stream" in o:
        streams.append(o["stream"]["dict"]); dicts.extend(walk(o["stream"]["dict"], arrays))
    elif "value" in o: dicts.extend(walk(o["value"], arrays))
trailer = doc["trailer"]["value"]
catalog = value(trailer["/Root"])
info = value(trailer.get("/Info", {})) or {}

# 6.1.2: "%PDF-1.n", then a comment of at least four bytes above 127.
m = re.match(rb"%PDF-1\.[0-7]\r?\n%([^\r\n]*)", head)
if not m or sum(b > 127 for b in m.group(1)[:4]) < 4: fail("6.1.2", "header and binary comment")
# 6.1.3: an ID in the trailer, no Encrypt.
if "/ID" not in trailer: fail("6.1.3", "no ID in the trailer")
if "/Encrypt" in trailer: fail("6.1.3", "encrypted")
# 6.1.7.1: no stream's data kept outside the file.
if any(k in s for s in streams for k in ("/F", "/FFilter", "/FDecodeParms")): fail("6.1.7.1", "external stream data")
# 6.1.7.2: no LZW.
def filters(s):
    f = s.get("/Filter", [])
    return f if isinstance(f, list) else [f]
if any(f == "/LZWDecode" for s in streams for f in filters(s)): fail("6.1.7.2", "LZWDecode")
# 6.1.13: arrays of at most 8,191 items; page boundaries of 3 to 14,400 units.
if arrays and max(arrays) > 8191: fail("6.1.13", "an array of %d items" % max(arrays))
for d in dicts:
    if d.get("/Type") == "/Page":
        box = [float(x) for x in value(d["/MediaBox"])]
        sides = (box[2] - box[0], box[3] - box[1])
        if min(sides) < 3 or max(sides) > 14400: fail("6.1.13", "a page of %g x %g units" % sides)
# 6.2.3: a GTS_PDFA1 output intent with an embedded ICC profile.
intents = [value(i) for i in value(catalog.get("/OutputIntents", []))]
pdfa = [i for i in intents if i.get("/S") == "/GTS_PDFA1"]
if len(pdfa) != 1 or value(pdfa[0].get("/DestOutputProfile")).get("/N") not in (1, 3, 4):
    fail("6.2.3", "no GTS_PDFA1 output intent with a profile")
else:
    profile = data(pdfa[0]["/DestOutputProfile"])
    if len(profile) < 128 or profile[36:40] != b"acsp": fail("6.2.3", "the output profile is no ICC profile")
# 6.2.4.3: DeviceRGB and DeviceCMYK only as the output intent's own colour space.
n = value(pdfa[0].get("/DestOutputProfile")).get("/N") if len(pdfa) == 1 else None
raw = json.dumps(doc)
if ("/DeviceRGB" in raw and n != 3) or ("/DeviceCMYK" in raw and n != 4): fail("6.2.4.3", "a device colour space")
# 6.2.8: images without Interpolate, Alternates or OPI.
for d in dicts:
    if d.get("/Subtype") == "/Image" and (d.get("/Interpolate") is True or "/Alternates" in d or "/OPI" in d):
        fail("6.2.8", "an image interpolated or with alternates")
# 6.2.9: no PostScript XObjects, no OPI or PS in forms.
for d in dicts:
    if d.get("/Subtype") == "/PS" or (d.get("/Subtype") == "/Form" and ("/OPI" in d or "/PS" in d or "/Subtype2" in d)):
        fail("6.2.9", "a PostScript XObject")
# 6.2.10: no transparency at all (soft masks, transparency groups, alpha).
for d in dicts:
    if "/SMask" in d and d["/SMask"] != "/None" or (d.get("/S") == "/Transparency") or \
       any(k in d and d[k] != 1 for k in ("/CA", "/ca")):
        fail("6.2.10", "transparency")
# 6.2.11.4.1: every font's program embedded.
for d in dicts:
    if d.get("/Type") != "/Font" or d.get("/Subtype") in ("/Type0", "/Type3"): continue
    descriptor = value(d.get("/FontDescriptor", {}))
    if not any(k in descriptor for k in ("/FontFile", "/FontFile2", "/FontFile3")): fail("6.2.11.4.1", "a font not embedded")
# 6.2.11.3.2: a CIDFontType2 font maps its CIDs to glyphs.
for d in dicts:
    if d.get("/Subtype") == "/CIDFontType2":
        m = value(d.get("/CIDToGIDMap"))
        if m != "/Identity" and not (isinstance(m, dict) or obj(d.get("/CIDToGIDMap"))): fail("6.2.11.3.2", "no CIDToGIDMap")
# 6.6.2.1: the catalogue's metadata, an unfiltered XML stream.
meta = catalog.get("/Metadata")
xmp = ""
if not obj(meta) or value(meta).get("/Subtype") != "/XML" or "/Filter" in value(meta):
    fail("6.6.2.1", "no unfiltered XMP metadata")
else:
    try:
        xmp = data(meta).decode("utf-8")
        xml.dom.minidom.parseString(data(meta))
    except (UnicodeDecodeError, xml.parsers.expat.ExpatError) as e:
        xmp = ""
        fail("6.6.2.1", "the XMP is not well-formed XML: " + str(e))
def xmp_value(element):
    m = re.search("<" + element + ">(.*?)</" + element + ">", xmp, re.S)
    if not m: return None
    li = re.search("<rdf:li[^>]*>(.*?)</rdf:li>", m.group(1), re.S)
    v = li.group(1) if li else m.group(1)
    return v.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"').replace("&amp;", "&")
def pdf_date(v):
    m = re.fullmatch(r"D:(\d{4})(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)(Z|[+-]\d\d'\d\d'?)", v or "")
    if not m: return "bad date " + str(v)
    zone = m.group(7) if m.group(7) == "Z" else m.group(7)[:3] + ":" + m.group(7)[4:6]
    return "%s-%s-%sT%s:%s:%s" % m.groups()[:6] + zone
# 6.6.3: every Info entry equivalent to its XMP property, dates with a time zone.
pairs = {"/Title": "dc:title", "/Author": "dc:creator", "/Subject": "dc:description", "/Keywords": "pdf:Keywords",
         "/Creator": "xmp:CreatorTool", "/Producer": "pdf:Producer", "/CreationDate": "xmp:CreateDate",
         "/ModDate": "xmp:ModifyDate"}
for key, element in pairs.items():
    if key not in info: continue
    mine = text(info[key])
    if key.endswith("Date"): mine = pdf_date(mine)
    if mine != xmp_value(element): fail("6.6.3", "%s %r but %s %r" % (key, mine, element, xmp_value(element)))
# 6.6.4: the XMP names the part and conformance.
if xmp_value("pdfaid:part") != "2" or xmp_value("pdfaid:conformance") != "B": fail("6.6.4", "no pdfaid part 2, conformance B")
print("\n".join(broken))
)PY";

// The clauses a document breaks, one line each; empty when it meets them all.
std::string broken_clauses(const fs::path &pdf, const fs::path &folder) {
    // Both scratch names are fixed, so a call overwrites what the last one left in the folder, and
    // two checks must not share a folder at the same time.
    fs::path json = folder / "document.json", script = folder / "checklist.py";
    // sizeof counts the literal's terminating NUL. Taking one off keeps it out of the script,
    // since Python refuses source that holds a null byte.
    write_bytes(script, std::vector<uint8_t>(kChecklist, kChecklist + sizeof kChecklist - 1));
    // The streams as stored: their filters are part of what is checked.
    Outcome q = shell("qpdf --json=2 --json-key=qpdf --json-stream-data=inline --decode-level=none " +
                      quoted(pdf.string()) + " > " + quoted(json.string()));
    // qpdf exits with 3 when it had warnings but still did its work, which a doctored document may
    // well cause. Other codes give a text that is not empty, so a caller that expects "" fails and
    // shows the reason.
    if (q.exitCode != 0 && q.exitCode != 3) return "qpdf --json failed: " + q.err;
    // PYTHONUTF8=1 makes Python open the JSON and print its findings as UTF-8 whatever the locale
    // is. A broken 6.6.3 quotes titles and names, which may go beyond ASCII.
    Outcome r = shell("PYTHONUTF8=1 python3 " + quoted(script.string()) + " " + quoted(json.string()) + " " +
                      quoted(pdf.string()));
    // An exception in the script ends here too, for instance the KeyError from a page with no
    // /MediaBox of its own. Its traceback is returned as text, so a document that could not be
    // judged does not pass as one that meets every clause.
    if (r.exitCode != 0) return "the checklist failed: " + r.err;
    // print writes a newline even when the list of broken clauses is empty, so a lone "\n" means
    // that nothing was found and becomes "".
    return r.out == "\n" ? "" : r.out;
}

// A copy of the PDF changed through qpdf, written with its streams as they are.
void doctor(const fs::path &from, const fs::path &to, const std::function<void(QPDF &)> &change) {
    // QPDF reads objects from the source file as they are needed, so the source must stay in place
    // until write() is done, and the target must be a different file.
    QPDF pdf;
    pdf.processFile(from.c_str());
    // Object handles share the document's objects, so what the callback changes through them is
    // what the writer below puts out.
    change(pdf);
    QPDFWriter w(pdf, to.c_str());
    // By default the writer decodes streams with general filters and packs them again with Flate.
    // That could replace the very filter a breach has just put in, such as /LZWDecode, so both
    // decoding and compressing are turned off.
    w.setDecodeLevel(qpdf_dl_none);
    w.setCompressStreams(false);
    w.write();
}

// The handle refers to the document's own page object: changes through it change the document, and
// it is of use only while that QPDF lives. A document without pages makes at(0) throw, which fails
// the test.
Object first_page(QPDF &pdf) { return QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle(); }

// Relies on the page having its own /Resources and on its image being named /Im0. getKey gives a
// null object for a missing key, so a renamed image would show up only when a caller uses the
// result.
Object first_image(QPDF &pdf) { return first_page(pdf).getKey("/Resources").getKey("/XObject").getKey("/Im0"); }

// The CIDFont of the text layer's font.
Object layer_cid_font(QPDF &pdf) {
    // /Text0 is a stream, hence getDict before its own /Resources can be read. The tests pass only
    // --ocr output to this function, because it needs a text layer with at least one font.
    Object fonts = first_page(pdf).getKey("/Resources").getKey("/XObject").getKey("/Text0").getDict().getKey(
        "/Resources").getKey("/Font");
    // The font's name is not assumed: the first key is taken. The set from getKeys is a temporary
    // that lasts until the end of this full expression, so the pointer from c_str is still valid
    // inside getKey. A Type0 font has a single descendant, so item 0 is the CIDFont.
    return fonts.getKey(fonts.getKeys().begin()->c_str()).getKey("/DescendantFonts").getArrayItem(0);
}

// Changes the first match in the raw bytes without parsing the PDF. The replacement should be as
// long as the original, or the offsets in the cross-reference table no longer fit: "/ID [" and
// "/XD [" are both five bytes.
void replace_bytes(const fs::path &file, const std::string &from, const std::string &to) {
    std::vector<uint8_t> b = read_bytes(file);
    std::string s(b.begin(), b.end());
    size_t at = s.find(from);
    // A fatal assertion leaves only this function, not the calling test. The failure is recorded,
    // the file stays as it was, and the caller goes on.
    ASSERT_NE(at, std::string::npos) << from;
    s.replace(at, from.size(), to);
    write_bytes(file, std::vector<uint8_t>(s.begin(), s.end()));
}

// Gives each test a fresh folder with a two-page tagged fax and its default conversion, so that a
// test can change or add files without touching another's.
class PdfA : public ::testing::Test {
protected:
    void SetUp() override {
        FixturePage first{pattern(1728, 300, 1)};
        // One value holds well-formed UTF-8 (\xC3\x9F) and another ends in a lone \xE9, which is
        // not UTF-8, so the conversion meets both kinds of text.
        first.textTags = {{269, "Invoices (2026)"}, {270, "page one"}, {271, "Maker \xC3\x9F"}, {305, "Scanner 5.2"},
                          {306, "2026:12:24 09:15:00"}, {315, "A. Sender \xE9"}};
        // Half the rows at half the vertical resolution: 150 rows at 98 dpi are as tall as 300
        // rows at the 196 dpi at which the first page is drawn below, about 1.53 inches.
        FixturePage second{pattern(1728, 150, 2), 204, 98};
        write_fax(fax_, {first, second});
        // A fatal failure in SetUp makes googletest skip the test's body, so no test runs without
        // plain_.
        ASSERT_EQ(faxread({"convert", fax_.string(), "-o", plain_.string()}).exitCode, 0);
    }

    // Must be declared before the paths: members are initialised in order of declaration, and both
    // paths are built from dir_.
    ScratchDir dir_;
    fs::path fax_ = dir_ / "tagged.fax", plain_ = dir_ / "tagged.pdf";
};

TEST_F(PdfA, EveryClauseHoldsOnPlainAndRecognisedOutput) {
    EXPECT_EQ(broken_clauses(plain_, dir_.path()), "");
    EXPECT_EQ(qpdf_problems(plain_), "");
    fs::path ocr = dir_ / "ocr.pdf", letter = dir_ / "letter.pdf";
    ASSERT_EQ(faxread({"convert", sample_file().string(), "--pages", "1", "--ocr", "-o", ocr.string()}).exitCode, 0);
    EXPECT_EQ(broken_clauses(ocr, dir_.path()), "");
    EXPECT_EQ(qpdf_problems(ocr), "");
    // The same input gives the same bytes, the ID included.
    ASSERT_EQ(faxread({"convert", sample_file().string(), "--pages", "1", "--ocr", "-o", letter.string()}).exitCode, 0);
    // The two runs write to different file names, so equality also shows that the output's name
    // leaves no trace in the document.
    EXPECT_TRUE(read_bytes(ocr) == read_bytes(letter));
    // 32,000 rows at 98 dpi is 326 inches: the page says so in a unit of 2/72 inch.
    fs::path huge = dir_ / "huge.fax", hugePdf = dir_ / "huge.pdf";
    ASSERT_TRUE(faxtest::hostile_file("huge-normal-mode-page").file.write(huge.string()));
    ASSERT_EQ(faxread({"convert", "-q", huge.string(), "-o", hugePdf.string()}).exitCode, 0);
    QPDF hugeDocument;
    hugeDocument.processFile(hugePdf.c_str());
    // 32,000 rows / 98 dpi * 72 is about 23,510 units, more than the 14,400 that clause 6.1.13
    // allows. With a /UserUnit of 2 the box needs only about 11,755. The checklist compares
    // /MediaBox as it stands, without multiplying by /UserUnit, so the clause holds.
    EXPECT_EQ(first_page(hugeDocument).getKey("/UserUnit").getNumericValue(), 2.0);
    EXPECT_EQ(broken_clauses(hugePdf, dir_.path()), "");
    EXPECT_EQ(qpdf_problems(hugePdf), "");
}

// A page stood upright by its /Rotate, and inputs merged under an outline,
// keep every clause too.
TEST_F(PdfA, EveryClauseHoldsOnTurnedAndMergedOutput) {
    fs::path letter = dir_ / "letter.pbm", upsideDown = dir_ / "upside-down.pbm", turned = dir_ / "turned.fax";
    ASSERT_EQ(faxread({"convert", sample_file().string(), "--pages", "1", "--format", "pbm", "-o", letter.string()}).exitCode,
              0);
    // The half turn is made in the pixels themselves, so the text really stands on its head in the
    // fax built from them.
    Outcome flip = shell("pnmflip -r180 " + quoted(letter.string()) + " > " + quoted(upsideDown.string()));
    ASSERT_EQ(flip.exitCode, 0) << flip.err;
    write_fax(turned, {FixturePage{netpbm_decode(upsideDown).at(0)}});
    fs::path upright = dir_ / "upright.pdf";
    Outcome r = faxread({"convert", turned.string(), "--rotate-pages", "-o", upright.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    QPDF document;
    document.processFile(upright.c_str());
    // Fatal, because without the /Rotate entry the checks below would pass on an ordinary page and
    // say nothing about a turned one.
    ASSERT_EQ(first_page(document).getKey("/Rotate").getIntValue(), 180);
    EXPECT_EQ(broken_clauses(upright, dir_.path()), "");
    EXPECT_EQ(qpdf_problems(upright), "");
    fs::path merged = dir_ / "merged.pdf";
    // A PDF has one Info dictionary and one catalogue metadata stream however many inputs went
    // into it, so clause 6.6.3 is checked here on what the merge makes of a tagged fax and the
    // sample together.
    r = faxread({"convert", "--merge", fax_.string(), sample_file().string(), "-o", merged.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(broken_clauses(merged, dir_.path()), "");
    EXPECT_EQ(qpdf_problems(merged), "");
}

// Tags whose bytes have UTF-8's shape but are not UTF-8, or are characters
// XML has no place for, are read as Latin-1 or left out: the XMP stays
// well-formed and equal to the Info entries.
TEST_F(PdfA, EveryClauseHoldsOnTextTagsThatAreNotQuiteUtf8) {
    // The tag's raw bytes, and the Title expected from them as UTF-8.
    struct Case {
        const char *tag, *expected;
    };
    // In order: a surrogate (U+D800), a value one past U+10FFFF, an overlong form of "/", a
    // five-byte form, and U+FFFE. The first four are not valid UTF-8, so each byte is read as one
    // Latin-1 character: \xED becomes U+00ED, written \xC3\xAD. The last is valid UTF-8 but barred
    // from XML, so it is dropped and the spaces on either side of it remain.
    const Case cases[] = {
        {"half \xED\xA0\x80 a pair", "half \xC3\xAD\xC2\xA0\xC2\x80 a pair"},
        {"past \xF4\x90\x80\x80 the end", "past \xC3\xB4\xC2\x90\xC2\x80\xC2\x80 the end"},
        {"too \xC0\xAF long", "too \xC3\x80\xC2\xAF long"},
        {"lead \xF8\x88\x80\x80\x80 of five", "lead \xC3\xB8\xC2\x88\xC2\x80\xC2\x80\xC2\x80 of five"},
        {"not \xEF\xBF\xBE a character", "not  a character"},
    };
    for (const Case &c : cases) {
        FixturePage page{pattern(1728, 30, 1)};
        page.textTags = {{269, c.tag}};
        fs::path fax = dir_ / "odd.fax", pdf = dir_ / "odd.pdf";
        write_fax(fax, {page});
        // Each round uses the same output name. Removing the file first keeps the last round's PDF
        // from standing in for one that was not written; in the first round there is nothing to
        // remove, which is no error.
        fs::remove(pdf);
        ASSERT_EQ(faxread({"convert", fax.string(), "-o", pdf.string()}).exitCode, 0) << c.tag;
        // Clause 6.6.3 only compares Info with the XMP and would hold if both had the same wrong
        // text, so the Title is also compared with the expected bytes.
        EXPECT_EQ(pdf_info_field(pdf, "Title"), c.expected) << c.tag;
        EXPECT_EQ(broken_clauses(pdf, dir_.path()), "") << c.tag;
    }
}

TEST_F(PdfA, EveryPageDrawsItsOwnPixels) {
    // The expected pixels come from libtiff's reading of the fax, not from faxread's own decoder.
    std::vector<Bitmap> pages = libtiff_pages(as_tiff(fax_, dir_.path()));
    // Fatal, because the loop below indexes pages[0] and pages[1].
    ASSERT_EQ(pages.size(), 2u);
    // Each page is drawn at its own resolution, so one fax pixel becomes one drawn pixel and the
    // bitmaps can be compared exactly. At another resolution the renderer would have to scale. The
    // renderers count pages from 1, hence p + 1.
    const double yDpi[] = {196, 98};
    for (int p = 0; p < 2; ++p) {
        EXPECT_TRUE(poppler_render(plain_, p + 1, 204, yDpi[p]) == pages[p]) << "poppler, page " << p + 1;
        EXPECT_TRUE(ghostscript_render(plain_, p + 1, 204, yDpi[p]) == pages[p]) << "ghostscript, page " << p + 1;
    }
}

// A clause and a way to break it. make writes the broken document to out and must leave pdf as it
// is, because later breaches start from the same file.
struct Breach {
    const char *clause;
    std::function<void(const fs::path &pdf, const fs::path &out)> make;
};

// Guards against a checklist that passes everything. A broken document may fall foul of further
// clauses as well; only the one named in its entry has to be reported.
TEST_F(PdfA, EachClauseFailsOnADocumentThatBreaksIt) {
    fs::path ocr = dir_ / "ocr.pdf";
    ASSERT_EQ(faxread({"convert", sample_file().string(), "--pages", "1", "--ocr", "-o", ocr.string()}).exitCode, 0);
    // Wraps a change to the document's objects as a breach. The callback is captured by value,
    // because the parameter is gone by the time the returned lambda runs.
    auto with = [](std::function<void(QPDF &)> change) {
        return [change](const fs::path &pdf, const fs::path &out) { doctor(pdf, out, change); };
    };
    // Wraps a change to the file's raw bytes as a breach, for what cannot be made through doctor:
    // QPDFWriter writes a header comment and an /ID of its own, so a document without them has to
    // be edited after it is written.
    auto edited = [](std::string from, std::string to) {
        return [from, to](const fs::path &pdf, const fs::path &out) {
            // copy_file throws if the target exists, so each breach needs an output name of its
            // own.
            fs::copy_file(pdf, out);
            replace_bytes(out, from, to);
        };
    };
    // Ignores the document it is handed and converts the fax again without PDF/A. The result
    // serves two entries, the missing output intent (6.2.3) and the missing pdfaid properties
    // (6.6.4).
    auto plain = [this](const fs::path &, const fs::path &out) {
        ASSERT_EQ(faxread({"convert", fax_.string(), "--no-pdfa", "-o", out.string()}).exitCode, 0);
    };
    const Breach breaches[] = {
        {"6.1.2", edited("%\xE2\xE3\xCF\xD3", "%abcd")},
        {"6.1.3", edited("/ID [", "/XD [")},
        {"6.1.3", [](const fs::path &pdf, const fs::path &out) {
             // Uses the qpdf program, since doctor sets no encryption on its writer. The checklist
             // then finds /Encrypt in the trailer.
             ASSERT_EQ(shell("qpdf --encrypt '' owner 256 -- " + quoted(pdf.string()) + " " + quoted(out.string())).exitCode, 0);
         }},
        {"6.1.7.1", with([](QPDF &p) { first_image(p).getDict().replaceKey("/F", Object::newString("page.g4")); })},
        {"6.1.7.2", with([](QPDF &p) {
             // Expects /Contents to be a single stream, not an array of them, because
             // replaceStreamData works on a stream.
             Object contents = first_page(p).getKey("/Contents");
             // Only the filter's name is looked at; the data need not decode.
             contents.replaceStreamData(std::string("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 9),
                                        Object::newName("/LZWDecode"), Object::newNull());
         })},
        {"6.1.13", with([](QPDF &p) {
             // 9,000 items are over the limit of 8,191. The array hangs from the catalogue because
             // the writer leaves out objects that cannot be reached from the trailer.
             Object junk = Object::newArray();
             for (int i = 0; i < 9000; ++i) junk.appendItem(Object::newInteger(i));
             p.getRoot().replaceKey("/Junk", junk);
         })},
        {"6.1.13", with([](QPDF &p) { first_page(p).replaceKey("/MediaBox", Object::parse("[0 0 20000 800]")); })},
        {"6.2.3", plain},
        {"6.2.4.3", with([](QPDF &p) { first_image(p).getDict().replaceKey("/ColorSpace", Object::newName("/DeviceCMYK")); })},
        {"6.2.8", with([](QPDF &p) { first_image(p).getDict().replaceKey("/Interpolate", Object::newBool(true)); })},
        {"6.2.9", with([](QPDF &p) {
             // newStream makes an indirect object owned by this document, as a PDF requires of
             // streams.
             Object ps = p.newStream("showpage");
             ps.getDict().replaceKey("/Type", Object::newName("/XObject"));
             ps.getDict().replaceKey("/Subtype", Object::newName("/PS"));
             // Being listed in the resources is enough: the checklist goes through dictionaries,
             // and the page's content does not draw /Ps0.
             first_page(p).getKey("/Resources").getKey("/XObject").replaceKey("/Ps0", ps);
         })},
        {"6.2.10", with([](QPDF &p) { first_page(p).replaceKey("/Group", Object::parse("<< /S /Transparency /CS /DeviceGray >>")); })},
        {"6.2.11.4.1", with([](QPDF &p) { layer_cid_font(p).getKey("/FontDescriptor").removeKey("/FontFile2"); })},
        {"6.2.11.3.2", with([](QPDF &p) { layer_cid_font(p).removeKey("/CIDToGIDMap"); })},
        {"6.6.2.1", with([](QPDF &p) { p.getRoot().removeKey("/Metadata"); })},
        {"6.6.2.1", edited("application/pdf</dc:format>", "application/pdf</dc:formax>")},
        {"6.6.3", with([](QPDF &p) { p.getTrailer().getKey("/Info").replaceKey("/Title", Object::newUnicodeString("Other")); })},
        {"6.6.3", with([](QPDF &p) { p.getTrailer().getKey("/Info").replaceKey("/ModDate", Object::newString("D:20270101000000Z")); })},
        {"6.6.4", plain},
    };
    // Numbers the output files. It is already one ahead when the message below is built, hence n -
    // 1 there.
    int n = 0;
    for (const Breach &b : breaches) {
        fs::path out = dir_ / ("breach" + std::to_string(n++) + ".pdf");
        // rfind with position 0 can match only at the start, so this asks whether the clause
        // begins with "6.2.11". Those two breaches take apart the text layer's font and need the
        // --ocr document; the others start from the plain one, "6.2.10" included.
        bool needsLayer = std::string(b.clause).rfind("6.2.11", 0) == 0;
        b.make(needsLayer ? ocr : plain_, out);
        std::string broken = broken_clauses(out, dir_.path());
        // The colon and space are part of the search, so a clause's number is matched up to its
        // end. If qpdf or the script failed, broken holds that error text instead, and the message
        // shows it as what was found.
        EXPECT_NE(broken.find(std::string(b.clause) + ": "), std::string::npos)
            << b.clause << " (breach " << n - 1 << ") not caught; found: " << broken;
    }
}

}  // namespace
