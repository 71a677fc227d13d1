// The recogniser's text layer (a one-page PDF of invisible words, from
// Tesseract's text-only renderer) copied into the PDF being written as a
// form XObject, read through qpdf. Every layer brings the same glyphless
// font: the first layer's copy serves all pages.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "writers/pdf/pdf_file.h"

class TextLayers {
public:
    explicit TextLayers(PdfFile &file) : file_(file) {}

    struct Placed {
        uint32_t form;         // the form XObject's object number
        double width, height;  // the layer page's size, to stretch it over the image
    };
    // FaxError when the layer is not one page with a box.
    Placed place(const std::string &layerPdf);

private:
    PdfFile &file_;
    std::string fonts_;  // the first layer's /Font dictionary as written
    std::vector<std::string> fontNames_;
};
