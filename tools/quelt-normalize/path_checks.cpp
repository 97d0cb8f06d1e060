#include "path_checks.h"

#include "normalize/path_input.h"

namespace quelt_tool {

namespace {

const Refusal kEmpty = {"empty", "it is empty"};
const Refusal kNulByte = {"nul-byte", "it holds a NUL byte"};
const Refusal kDotComponent = {"dot-component", "it has a \".\" or \"..\" component"};
const Refusal kTooLong = {"too-long", "it is 4096 bytes or longer"};

} // namespace

const Refusal kBatchRefused = {"batch",
                               "the library refused the batch it was in (its log says why)"};

const Refusal kMountTableUnread = {"mount-table", "the mount table could not be read"};

const Refusal *refusalReason(const std::string &path)
{
    // The entry points see a C string: it would end at the NUL.
    if (!path.empty() && path.find('\0') != std::string::npos)
        return &kNulByte;
    // A value without a case here would count as accepted.
    switch (quelt::classifyPath(path.c_str())) {
    case quelt::PathInput::Null:
    case quelt::PathInput::Empty:
        return &kEmpty;
    case quelt::PathInput::DotComponents:
        return &kDotComponent;
    case quelt::PathInput::TooLong:
        return &kTooLong;
    case quelt::PathInput::Accepted:
        break;
    }
    return nullptr;
}

} // namespace quelt_tool
