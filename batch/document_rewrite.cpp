#include "batch/document_rewrite.h"

#include <exception>

#include "batch/backup_replace.h"
#include "batch/line_text.h"

namespace talvora {

IoFailure newContentOf(const RewriteSettings& settings, const std::string& bytes,
                       std::string& content) {
    if (settings.byteExact()) {
        content = transformDocument(bytes, settings.document);
        return {};
    }
    std::string sText;
    if (!toLineText(bytes, sText)) return kNoLine;
    content = transformText(sText, settings.document.engine);
    if (content.size() < 2) return kNoLine;
    return {};
}

IoFailure previewFile(FileService& files, const RewriteSettings& settings,
                      const std::string& path, LoadedFile& file, std::string& content) {
    if (IoFailure f = loadFile(files, path, file)) return f;
    try {
        return newContentOf(settings, file.bytes, content);
    } catch (const std::exception&) {
        return kOutOfMemory;
    }
}

IoFailure rewriteFile(FileService& files, const RewriteSettings& settings,
                      const std::string& path) {
    LoadedFile file;
    std::string content;
    if (IoFailure f = previewFile(files, settings, path, file, content)) return f;
    if (settings.backupSuffix) return replaceFileWithBackup(files, file, content, *settings.backupSuffix);
    file.bytes = std::string();
    return replaceFile(files, file, content);
}

}  // namespace talvora
