/*
 * Connects a browser control's events to the two rule keepers: the guard judges what a page tries
 * to do, the navigator picks the addresses the panel shows. Loads that the panel starts go through
 * one function, which records them and passes them to the control if there is one. Replacement
 * pages are posted to the window's thread as tasks, so the panel must outlive the tasks it has
 * posted.
 */
#include "unpacker/BrowserAdPagePanel.h"

namespace zubri {

// The guard is built from the navigator_ member because the parameter has been moved from by then;
// this needs navigator_ to stay declared before guard_.
BrowserAdPagePanel::BrowserAdPagePanel(AdPageNavigator navigator,
                                       std::function<void(std::function<void()>)> runOnWindowThread,
                                       std::function<void(const std::string&)> openInUserBrowser)
    : navigator_(std::move(navigator)), guard_(navigator_.ServerBase(), navigator_.FallbackPage()),
      runOnWindowThread_(std::move(runOnWindowThread)),
      openInUserBrowser_(std::move(openInUserBrowser))
{
}

void BrowserAdPagePanel::NavigateTo(const std::string& address)
{
    // Recorded before the browser check, so the list is the same with or without a control.
    navigations_.push_back(address);
    if (browser_ != nullptr) browser_->Navigate(address);
}

void BrowserAdPagePanel::ShowStartPage()
{
    NavigateTo(navigator_.StartPage());
}

void BrowserAdPagePanel::OnArchiveHeader(int32_t adPageId, int32_t userId)
{
    runOnWindowThread_([this, adPageId, userId] {
        if (const auto address = navigator_.OnArchiveHeader(adPageId, userId)) NavigateTo(*address);
    });
}

// Not from inside the control's event: it is still busy with the navigation it reports.
void BrowserAdPagePanel::ShowLocalPageLater()
{
    runOnWindowThread_([this] { NavigateTo(navigator_.FallbackPage()); });
}

bool BrowserAdPagePanel::OnBeforeNavigate(std::string_view address, bool topFrame)
{
    switch (guard_.OnNavigation({address, topFrame, false})) {
    case PageAction::Load: return false;
    case PageAction::Refuse: return true;
    case PageAction::OpenInUserBrowser: openInUserBrowser_(std::string(address)); return true;
    case PageAction::ShowLocalPage: ShowLocalPageLater(); return true;
    }
    // An action outside the four cases cancels the navigation.
    return true;
}

void BrowserAdPagePanel::OnNavigateComplete(std::string_view address, bool topFrame)
{
    if (topFrame && guard_.OnShown(address) == PageAction::ShowLocalPage) ShowLocalPageLater();
}

bool BrowserAdPagePanel::OnNavigateError(std::string_view /*address*/, bool topFrame, long /*status*/)
{
    if (!topFrame) return true;
    // Without a fallback from the navigator the page is left as it is, and the error is still
    // cancelled. The task takes its own copy of the address, since this local is gone when it
    // runs.
    if (const auto fallback = navigator_.OnLoadFailed()) {
        // Not from inside the control's event: it is still busy with the navigation that failed.
        runOnWindowThread_([this, page = *fallback] { NavigateTo(page); });
    }
    return true;
}

bool BrowserAdPagePanel::OnNewWindow(std::string_view address, bool userInitiated)
{
    if (guard_.OnNewWindow(address, userInitiated) == PageAction::OpenInUserBrowser)
        openInUserBrowser_(std::string(address));
    return true;
}

bool BrowserAdPagePanel::OnFileDownload(bool activeDocument)
{
    return !activeDocument;
}

} // namespace zubri
