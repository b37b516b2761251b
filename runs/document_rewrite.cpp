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

// The buffer a page is read into, which the next page staged on any thread reads into again.
struct PageBuffer {
    std::string bytes;
};
// One grown far beyond the usual page is freed instead of kept.
constexpr std::size_t kLargestKept = std::size_t{64} << 20;

// The new content streamed beside the document as the converter makes it, never held whole.
// While it equals the page so far nothing is written: a page the conversion leaves as it was
// costs no temporary file, and one that changes gets its unchanged start from the page.
class StreamedContent {
public:
    StreamedContent(FileService& files, const LoadedFile& file, PreparedFile& prepared)
        : files_(files), file_(file), prepared_(prepared) {}

    bool take(std::string_view piece) {
        if (!started_) {
            const std::string_view page = file_.bytes;
            if (matched_ + piece.size() <= page.size() &&
                page.substr(matched_, piece.size()) == piece) {
                matched_ += piece.size();
                return true;
            }
            if ((failure_ = start())) return false;
        }
        return !(failure_ = appendPrepared(files_, prepared_, piece));
    }
    // The content so far in the temporary file, if none is there yet (the page's start).
    IoFailure written() { return started_ ? IoFailure{} : start(); }
    const IoFailure& failure() const { return failure_; }

private:
    IoFailure start() {
        started_ = true;
        if (IoFailure f = startPrepared(files_, file_, prepared_)) return f;
        return appendPrepared(files_, prepared_, std::string_view(file_.bytes).substr(0, matched_));
    }

    FileService& files_;
    const LoadedFile& file_;
    PreparedFile& prepared_;
    std::size_t matched_ = 0;  // the output so far is the page's first bytes up to here
    bool started_ = false;
    IoFailure failure_;
};

// Loads the page and streams its new content into prepared; unchanged says that the content is
// the page's bytes, and then, with a backup or keepUnchanged, nothing is written at all.
IoFailure streamNewContent(FileService& files, const RewriteSettings& settings,
                           const std::string& path, LoadedFile& file, PreparedFile& prepared,
                           bool& unchanged, const ReadInspector& inspect, const std::string& within,
                           LockWait wait) {
    if (IoFailure f = loadFile(files, path, file, within, wait, settings.largestPage)) return f;
    if (IoFailure f = encodingFailure(file.bytes)) return f;
    StreamedContent content(files, file, prepared);
    ConversionResult result;
    {
        // One context for each call under way, used again by the calls after it on any thread.
        Lease<Converter> converter;
        result = converter.get().convertInChunks(
            file.bytes, conversionOptionsOf(settings),
            [&content](std::string_view piece, std::size_t) { return content.take(piece); },
            settings.pieceBytes);
    }
    if (content.failure()) return content.failure();
    if (IoFailure f = conversionFailure(result)) return f;
    if (inspect) inspect(file.bytes);
    unchanged = !result.changed;
    // A page that is already converted stays as it is, and so does its backup of the
    // original: a second run must not make the converted page its own backup.
    if (unchanged && (settings.backupSuffix || settings.keepUnchanged)) return {};
    if (IoFailure f = content.written()) return f;
    return finishPrepared(files, file, prepared, settings.modes == ModeKeeping::OwnerWritable,
                          settings.backupSuffix ? Flush::Now : Flush::Started);
}

IoFailure stage(FileService& files, const RewriteSettings& settings, const std::string& path,
                StagedReplacement& staged, const ReadInspector& inspect, const std::string& within,
                LockWait wait) {
    using Stage = StagedReplacement::Stage;
    staged.release();
    LoadedFile& file = staged.file;
    Lease<PageBuffer> buffer;
    file.bytes = std::move(buffer.get().bytes);
    // The page's bytes go back for the next page as soon as this one no longer needs them; a
    // staged file waits for its group with nothing of its page in memory.
    struct GivenBack {
        Lease<PageBuffer>& buffer;
        LoadedFile& file;
        ~GivenBack() {
            if (file.bytes.capacity() > kLargestKept) buffer.letGo();
            buffer.get().bytes = std::move(file.bytes);
            file.bytes = std::string();
        }
    } givenBack{buffer, file};
    bool unchanged = false;
    IoFailure result;
    try {
        result = streamNewContent(files, settings, path, file, staged.prepared, unchanged, inspect,
                                  within, wait);
    } catch (...) {
        result = failureOfCurrentException();
    }
    if (!result && unchanged && (settings.backupSuffix || settings.keepUnchanged)) {
        staged.release();
        return {};
    }
    if (!result) {
        if (settings.backupSuffix) {
            // The folder is held and the page locked: the number cannot be taken meanwhile by
            // another run of the tool.
            const std::string suffix = nextBackupSuffix(
                files, file.folder(), file.name, settings.backupNumbering, *settings.backupSuffix);
            result = replacePreparedWithBackup(files, file, staged.prepared, suffix,
                                               FolderSync::ByCaller);
            if (!result) {
                staged.stage = Stage::Replaced;
                // Only the folder is needed for its sync: the document's lock goes at once.
                file.closeDocument();
            }
        } else {
            staged.stage = Stage::Prepared;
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
