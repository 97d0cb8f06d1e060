/*
 * Runs the commands that answer paths, reverse them or list the mappings, and gives each its exit
 * status. The two that read paths work batch by batch: take a batch from the input, get its
 * answers, write them, flush, then report what the library's log says about missing mappings.
 * Where the mappings are needed they are read anew for each batch, and a failure to read them ends
 * the command with 1. A path that is refused does not stop the run; it is remembered for the
 * status at the end.
 */
#include "commands.h"

#include <cstdio>
#include <exception>

#include "entry_calls.h"
#include "library_log.h"
#include "path_checks.h"
#include "reverse.h"
#include "task_tables.h"
#include "text_cells.h"

namespace quelt_tool {

namespace {

// Either refused is null and result holds the answer, or refused points to the reason and result
// is empty. The Refusal is not owned here, so it has to outlive the Answer.
struct Answer {
    std::string result;
    const Refusal *refused = nullptr;
};

// The paths of one batch that the library takes go to it as one batch; the
// others are refused here, for the reason it would give.
std::vector<Answer> answer(const std::vector<std::string> &batch)
{
    std::vector<Answer> answers(batch.size());
    // The positions in the batch of the paths that are passed on. If the second of three paths is
    // refused here, taken is {0, 2}, and the second result of the library goes to answers[2].
    std::vector<size_t> taken;
    for (size_t i = 0; i < batch.size(); ++i) {
        answers[i].refused = refusalReason(batch[i]);
        if (answers[i].refused == nullptr)
            taken.push_back(i);
    }
    // With each path refused there is nothing to ask, and the library is not called with an empty
    // batch.
    if (taken.empty())
        return answers;
    std::vector<std::string> paths;
    paths.reserve(taken.size());
    for (const size_t i : taken)
        paths.push_back(batch[i]);
    int unread = 0;
    const std::optional<std::vector<std::string>> results =
        readingTask() ? taskAnswers(paths, unread) : normalizeMany(paths, &unread);
    // The call answers for the batch as a whole, so without results all paths that were passed on
    // share one reason: the mount table when unread was set, the refused batch otherwise.
    const Refusal *refused = unread != 0 ? &kMountTableUnread : &kBatchRefused;
    for (size_t k = 0; k < taken.size(); ++k) {
        answers[taken[k]].result = results ? (*results)[k] : "";
        answers[taken[k]].refused = results ? nullptr : refused;
    }
    return answers;
}

// Turns an exception into a message on stderr and false, which the callers turn into status 1.
bool readList(MappingList &list)
{
    try {
        list = readMappingList();
        return true;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quelt-normalize: cannot read the mappings: %s\n", e.what());
        return false;
    }
}

// Writes the explanation of an answered path; false when it does not end
// in the library's answer.
bool writeExplanation(const MappingList &list, const std::string &path, const Answer &answer,
                      Output &output)
{
    // The list was read before the answer was asked for, so a mount made or removed in between can
    // make the trace end elsewhere. The explanation is written all the same, and the false return
    // keeps the run from counting as fully answered.
    const Explanation e = explain(list, path, answer.result);
    output.explanation(e);
    if (e.traced == e.answer)
        return true;
    std::fprintf(stderr, "quelt-normalize: %s: the mounts changed while it was explained\n",
                 printable(path).c_str());
    return false;
}

} // namespace

int runPaths(const Options &options, PathInput &input, Output &output)
{
    const bool explaining = options.explain;
    bool allAnswered = true;
    // The number of the batch's first path in the whole input, from 1. After a first batch of 3
    // paths the second starts at 4, so where() gets the right place for each.
    size_t number = 1;
    std::vector<std::string> batch;
    while (input.next(batch)) {
        // Read before the answers, once for each batch, like the library.
        MappingList list;
        if (explaining && !readList(list))
            return 1;
        const std::vector<Answer> answers = answer(batch);
        for (size_t i = 0; i < batch.size(); ++i) {
            if (answers[i].refused != nullptr) {
                output.refusal(input.where(number + i), batch[i], *answers[i].refused);
                allAnswered = false;
            } else if (explaining) {
                // The call stands to the left of && on purpose: the other way round, no
                // explanation would be written after the first one that failed.
                allAnswered = writeExplanation(list, batch[i], answers[i], output) && allAnswered;
            } else {
                output.result(batch[i], answers[i].result);
            }
        }
        number += batch.size();
        if (!output.flush())
            return 1;  // nobody reads the answers any more
        output.missing(diagnoseLibraryProblems());
    }
    // Complete answers alone do not give 0: runStatus also takes into account whether the
    // library's log told of missing mappings.
    return runStatus(allAnswered);
}

// Needs the mappings for every batch, unlike runPaths, which reads them only to explain. A path
// that cannot be reversed is written with its refusal and makes the run count as not fully
// answered.
int runReverse(PathInput &input, Output &output)
{
    bool allAnswered = true;
    size_t number = 1;
    std::vector<std::string> batch;
    while (input.next(batch)) {
        MappingList list;
        if (!readList(list))
            return 1;
        for (size_t i = 0; i < batch.size(); ++i) {
            const Reversal reversal = reverse(list, batch[i]);
            output.reversal(input.where(number + i), list, reversal);
            allAnswered = allAnswered && reversal.refused == nullptr;
        }
        number += batch.size();
        if (!output.flush())
            return 1;  // nobody reads the answers any more
        output.missing(diagnoseLibraryProblems());
    }
    return runStatus(allAnswered);
}

int runTable(Output &output)
{
    MappingList list;
    if (!readList(list))
        return 1;
    // Asked after the list was read, so that problems logged during the reading are included.
    output.missing(diagnoseLibraryProblems());
    output.mappings(list);
    return runStatus(!list.empty());  // like findmnt: nothing found is 1
}

} // namespace quelt_tool
