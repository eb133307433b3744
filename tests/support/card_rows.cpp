/*
 * Fills a card with two small JPEGs of different content and time, and wraps dc elements in an XMP
 * packet.
 */
#include "tests/support/card_rows.h"

#include "tests/support/card_builder.h"
#include "tests/support/jpeg_builder.h"

namespace fvtest {

bool writeTwoJpegs(const std::string& card) {
    return writeCardFile(card, "IMG_0001.JPG", jpegBytes(1), 1700000000) &&
           writeCardFile(card, "IMG_0002.JPG", jpegBytes(2), 1700000001);
}

// `fields` goes in unchanged, so callers pass complete dc elements with their text already
// escaped.
std::string dcSidecar(const std::string& fields) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
           fields + "</rdf:Description></rdf:RDF></x:xmpmeta>\n";
}

}  // namespace fvtest
