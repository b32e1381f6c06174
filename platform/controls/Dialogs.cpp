/*
 * Works out filter entries and extensions for file dialogs, and leaves showing dialogs and
 * messages to runner functions that are registered from outside. Execute and ShowMessage look up
 * the runner on each call, so a replacement takes effect at once.
 */
#include "Dialogs.h"

#include <cstdio>

#include "Forms.h"

namespace zintaro {

namespace {
TOpenDialog::TRunner& DialogRunner()
{
    // Built on first use, so a runner can be set even during static initialisation.
    static TOpenDialog::TRunner Runner;
    return Runner;
}
TShowMessageRunner& MessageRunner()
{
    static TShowMessageRunner Runner;
    return Runner;
}
}  // namespace

std::vector<std::pair<std::string, std::string>> TOpenDialog::GetFilterEntries() const
{
    std::vector<std::string> Parts;
    std::string::size_type Start = 0;
    // Start may equal the size, so a closing bar yields a last empty part.
    while (Start <= Filter.size() && !Filter.empty()) {
        std::string::size_type Bar = Filter.find('|', Start);
        if (Bar == std::string::npos) Bar = Filter.size();
        Parts.push_back(Filter.substr(Start, Bar - Start));
        Start = Bar + 1;
    }
    std::vector<std::pair<std::string, std::string>> Entries;
    // A description without a pattern is dropped: "Text|*.txt|All" gives one entry.
    for (size_t i = 0; i + 1 < Parts.size(); i += 2) Entries.emplace_back(Parts[i], Parts[i + 1]);
    return Entries;
}

std::string TOpenDialog::ExtensionForFilter(int Index) const
{
    auto Bare = [](std::string Ext) {
        const size_t Start = Ext.find_first_not_of("*.");
        return Start == std::string::npos ? std::string() : Ext.substr(Start);
    };
    const auto Entries = GetFilterEntries();
    if (Index >= 1 && size_t(Index) <= Entries.size()) {
        const std::string& Patterns = Entries[size_t(Index) - 1].second;
        // Only a single plain pattern decides: "*.txt" gives "txt", while "*.jpg;*.jpeg" and "*.*"
        // fall back to DefaultExt.
        if (Patterns.rfind("*.", 0) == 0 && Patterns.find_first_of(";*?", 2) == std::string::npos)
            return Bare(Patterns);
    }
    return Bare(DefaultExt);
}

bool TOpenDialog::Execute()
{
    TRunner& Runner = DialogRunner();
    // Without a runner the result is false.
    return Runner ? Runner(*this) : false;
}

void TOpenDialog::SetRunner(TRunner Runner)
{
    DialogRunner() = std::move(Runner);
}

void ShowMessage(const std::string& Msg)
{
    // Application is read only when a runner is set; otherwise the text goes to standard output.
    if (TShowMessageRunner& Runner = MessageRunner())
        Runner(Application->GetTitle(), Msg);
    else
        std::printf("%s\n", Msg.c_str());
}

void SetShowMessageRunner(TShowMessageRunner Runner)
{
    MessageRunner() = std::move(Runner);
}

}  // namespace zintaro
