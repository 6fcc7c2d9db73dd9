#include "convert/document_style.h"

#include "convert/convert_file.h"

DocumentStyle StyleFor(const ConversionOptions& options) {
    DocumentStyle style;
    style.lineEnd = std::string(options.breakTag ? "<br>" : "") + (options.crLf ? "\r\n" : "");
    if (options.htmlPage) {
        style.header = "<html><head><title>Varnim</title></head><body><pre>" + style.lineEnd;
        style.footer = "</pre></body></html>" + style.lineEnd;
    }
    return style;
}
