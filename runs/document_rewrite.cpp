#include "runs/document_rewrite.h"

#include <exception>

#include "files/backup_replace.h"
#include "runs/window_text.h"

namespace talvora {

IoFailure newContentOf(const RewriteSettings& settings, const std::string& bytes,
                       std::string& content, MarkChanges* changes) {
    if (settings.byteExact()) {
        content = transformDocument(bytes, settings.document, changes);
        return {};
    }
    const EngineKind engine = settings.document.engine;
    // The line ends made CR LF hold no mark: counting on the line text counts the file's marks.
    return windowText(
        bytes,
        [engine, changes](std::string& sText) {
            sText = transformDocument(sText, DocumentOptions{.engine = engine}, changes);
        },
        content);
}

IoFailure previewFile(FileService& files, const RewriteSettings& settings, const std::string& path,
                      LoadedFile& file, std::string& content, const std::string& within) {
    if (IoFailure f = loadFile(files, path, file, within)) return f;
    try {
        return newContentOf(settings, file.bytes, content);
    } catch (...) {
        return failureOfCurrentException();
    }
}

IoFailure rewriteFile(FileService& files, const RewriteSettings& settings, const std::string& path,
                      const ReadInspector& inspect, std::string* folderToSync,
                      const std::string& within) {
    if (folderToSync) folderToSync->clear();
    LoadedFile file;
    std::string content;
    if (IoFailure f = previewFile(files, settings, path, file, content, within)) return f;
    if (inspect) inspect(file.bytes);
    const FolderSync sync = folderToSync ? FolderSync::ByCaller : FolderSync::Now;
    IoFailure result;
    if (settings.backupSuffix) {
        // A page that is already converted stays as it is, and so does its backup of the
        // original: a second run must not make the converted page its own backup.
        if (content == file.bytes) return {};
        result = replaceFileWithBackup(files, file, content, *settings.backupSuffix, sync);
    } else {
        file.bytes = std::string();
        result = replaceFile(files, file, content, sync);
    }
    if (!result && folderToSync) *folderToSync = folderOf(file.realPath);
    return result;
}

}  // namespace talvora
