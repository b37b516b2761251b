// The open-files dialog behind the Open command, as the window toolkit provides it (`ComDlg`).
// A backend implements it; the Open command only reads the selection text it returns.
#pragma once

#include <string>

namespace talvora {

class FileDialog {
public:
    virtual ~FileDialog() = default;

    // Shows the modal open-files dialog titled sTitle (one filter for *.html and *.htm, several
    // files of one folder allowed, starting in the folder of its previous use) and returns when
    // the user has closed it. The result is the selection text, UTF-8:
    //  - empty: nothing was picked (Cancel, or any failure of the dialog);
    //  - no NUL: one file was picked, the text is its full path;
    //  - one NUL or more: the folder, then each picked name preceded by one NUL.
    // At most 32767 characters; a longer selection is a failure. Never throws.
    virtual std::string GetFiles(const std::string& sTitle) = 0;
};

}  // namespace talvora
