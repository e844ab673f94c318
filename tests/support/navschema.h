#pragma once

#include <QByteArray>
#include <QString>

#include <libxml/tree.h>

#include <mutex>

// Validation against the authority's schemas (nav-all-in-one.xsd under the
// reference folder), loaded once per process. Without the folder nothing is
// validated and every result says so.
namespace navschema {

struct Result {
    bool checked = false; // false: no schema, nothing was validated
    bool valid = false;
    int line = 0;
    int column = 0;
    QString error; // first error, libxml2's wording
};

// Whether the schemas could be loaded.
bool available();

// Parses and validates a document. A document that is not well-formed is
// checked and invalid.
Result validate(const QByteArray& xml);

// Validates a document parsed by the caller; hold lock() around it.
Result validateDoc(xmlDocPtr doc);

// libxml2 work of the test support runs under this one lock.
std::mutex& lock();

} // namespace navschema
