/*
 * Validates XML against a schema loaded lazily, once per process, from the reference folder,
 * keeping only the first libxml2 error in a Result. validate parses the bytes under the shared
 * lock and hands the tree to validateDoc. Callers that parse a document themselves must hold
 * lock() around validateDoc.
 */
#include "support/navschema.h"

#include "support/testenv.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

namespace navschema {
namespace {

// Errors while loading the schema are dropped; a failed load just leaves the schema null, so
// available() reports false.
void ignoreError(void*, xmlErrorPtr) {}

void keepFirstError(void* user, xmlErrorPtr err)
{
    auto* r = static_cast<Result*>(user);
    // Only the first error is kept; later ones leave the result untouched.
    if (!r->error.isEmpty() || !err)
        return;
    r->line = err->line;
    // libxml2 reports the column in int2.
    r->column = err->int2;
    r->error = QString::fromUtf8(err->message ? err->message : "").trimmed();
}

xmlSchemaPtr schema()
{
    // A function-local static is initialised once, even across threads; a null result is cached
    // too, so a missing folder is never retried.
    static xmlSchemaPtr loaded = []() -> xmlSchemaPtr {
        xmlInitParser();
        const QString dir = testenv::navDir();
        if (dir.isEmpty())
            return nullptr;
        const QByteArray path = (dir + QStringLiteral("/xsd/nav-all-in-one.xsd")).toLocal8Bit();
        xmlSchemaParserCtxtPtr ctxt = xmlSchemaNewParserCtxt(path.constData());
        if (!ctxt)
            return nullptr;
        xmlSchemaSetParserStructuredErrors(ctxt, &ignoreError, nullptr);
        xmlSchemaPtr s = xmlSchemaParse(ctxt);
        xmlSchemaFreeParserCtxt(ctxt);
        return s;
    }();
    return loaded;
}

} // namespace

std::mutex& lock()
{
    static std::mutex m;
    return m;
}

bool available()
{
    return schema() != nullptr;
}

Result validateDoc(xmlDocPtr doc)
{
    Result r;
    xmlSchemaPtr s = schema();
    if (!s)
        return r;
    r.checked = true;
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(s);
    if (!v) {
        r.error = QStringLiteral("cannot create a validation context");
        return r;
    }
    xmlSchemaSetValidStructuredErrors(v, &keepFirstError, &r);
    r.valid = xmlSchemaValidateDoc(v, doc) == 0;
    xmlSchemaFreeValidCtxt(v);
    // Warnings can set error even on a valid document, so it is cleared.
    if (r.valid)
        r.error.clear();
    return r;
}

Result validate(const QByteArray& xml)
{
    std::lock_guard guard(lock());
    Result r;
    if (!schema())
        return r;
    xmlParserCtxtPtr p = xmlNewParserCtxt();
    xmlDocPtr doc = xmlCtxtReadMemory(p, xml.constData(), static_cast<int>(xml.size()), "answer.xml", nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // A document that is not well-formed counts as checked and invalid, with the parser's last
    // error and its position.
    if (!doc) {
        r.checked = true;
        const xmlError* err = xmlCtxtGetLastError(p);
        r.error = err && err->message ? QString::fromUtf8(err->message).trimmed() : QStringLiteral("not well-formed");
        r.line = err ? err->line : 0;
        r.column = err ? err->int2 : 0;
        xmlFreeParserCtxt(p);
        return r;
    }
    xmlFreeParserCtxt(p);
    r = validateDoc(doc);
    xmlFreeDoc(doc);
    return r;
}

} // namespace navschema
