#include "runs/document_rewrite.h"

#include <exception>
#include <utility>
#include <vector>

#include "files/backup_replace.h"
#include "runs/window_text.h"
#include "transform/reuse_pool.h"

namespace talvora {

ConversionOptions conversionOptionsOf(const RewriteSettings& settings, bool countMarks) {
    ConversionOptions o = settings.document;
    o.windowLines = !settings.byteExact();
    o.countMarks = countMarks;
    return o;
}

IoFailure newContentOf(const RewriteSettings& settings, const std::string& bytes,
                       std::string& content, MarkChanges* changes) {
    if (IoFailure f = encodingFailure(bytes)) return f;
    // One context for each call under way, used again by the calls after it on any thread.
    Lease<Converter> converter;
    const ConversionResult result =
        converter.get().convert(bytes, conversionOptionsOf(settings, changes != nullptr), content);
    // The line ends made CR LF hold no mark: counting on the line text counts the file's marks.
    if (changes != nullptr && result.ok()) {
        changes->added += result.changes.added;
        changes->removed += result.changes.removed;
    }
    return conversionFailure(result);
}

IoFailure previewFile(FileService& files, const RewriteSettings& settings, const std::string& path,
                      LoadedFile& file, std::string& content, const std::string& within,
                      LockWait wait) {
    if (IoFailure f = loadFile(files, path, file, within, wait, settings.largestPage)) return f;
    try {
        return newContentOf(settings, file.bytes, content);
    } catch (...) {
        return failureOfCurrentException();
    }
}

namespace {

// A page's new content, whose memory the next page staged on any thread uses again: it is
// written out before stage returns.
struct NewContent {
    std::string bytes;
};
// One grown far beyond the usual page is freed instead of kept.
struct KeptWhenUsual {
    Lease<NewContent>& lease;
    ~KeptWhenUsual() {
        if (lease.get().bytes.capacity() > (std::size_t{64} << 20)) lease.letGo();
    }
};

IoFailure stage(FileService& files, const RewriteSettings& settings, const std::string& path,
                StagedReplacement& staged, const ReadInspector& inspect, const std::string& within,
                LockWait wait) {
    using Stage = StagedReplacement::Stage;
    staged.release();
    LoadedFile& file = staged.file;
    Lease<NewContent> lease;
    const KeptWhenUsual keep{lease};
    std::string& content = lease.get().bytes;
    IoFailure result = previewFile(files, settings, path, file, content, within, wait);
    if (!result) {
        if (inspect) inspect(file.bytes);
        // A page that is already converted stays as it is, and so does its backup of the
        // original: a second run must not make the converted page its own backup.
        if ((settings.backupSuffix || settings.keepUnchanged) && content == file.bytes) {
            file.close();
            return {};
        }
        if (settings.backupSuffix) {
            // The folder is held and the page locked: the number cannot be taken meanwhile by
            // another run of the tool.
            const std::string suffix = nextBackupSuffix(
                files, file.folder(), file.name, settings.backupNumbering, *settings.backupSuffix);
            result = replaceFileWithBackup(files, file, content, suffix, FolderSync::ByCaller,
                                           settings.modes);
            if (!result) {
                staged.stage = Stage::Replaced;
                // Only the folder is needed for its sync: the document's lock goes at once, and
                // so do its bytes.
                file.closeDocument();
                std::string().swap(file.bytes);
            }
        } else {
            // Freed, not only emptied (an assignment keeps the buffer): a staged file waits for
            // its group with nothing of its page in memory.
            std::string().swap(file.bytes);
            result = prepareFile(files, file, content, settings.modes == ModeKeeping::OwnerWritable,
                                 staged.prepared, Flush::Started);
            if (!result) staged.stage = Stage::Prepared;
        }
    }
    if (result) staged.release();
    return result;
}

}  // namespace

IoFailure stageRewrite(FileService& files, const RewriteSettings& settings, const std::string& path,
                       StagedReplacement& staged, const ReadInspector& inspect,
                       const std::string& within) {
    return stage(files, settings, path, staged, inspect, within, LockWait::Try);
}

IoFailure rewriteFile(FileService& files, const RewriteSettings& settings, const std::string& path,
                      const ReadInspector& inspect, const std::string& within, bool* unchanged) {
    StagedReplacement staged;
    if (IoFailure f = stage(files, settings, path, staged, inspect, within, LockWait::Block))
        return f;
    if (unchanged != nullptr) *unchanged = staged.stage == StagedReplacement::Stage::None;
    std::vector<IoFailure> outcome = commitGroup(files, {&staged});
    return std::move(outcome.front());
}

}  // namespace talvora
