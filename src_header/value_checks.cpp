// The checked selection of list values, a row's value as text, and the constraint list.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "always_assert.h"
#include "zqfiletool.h"

namespace {

// Longest constraint text that AddConstraint takes.
constexpr size_t kMaxConstraintLength = 1024;

// The item is a slice that ends at a comma or brace, not at a zero, so its length is passed in and
// must match before memcmp reads any byte: "A4" does not match the slice "A4R".
bool ItemEquals(const char* pszItem, size_t nLength, const char* pszValue)
{
    return std::strlen(pszValue) == nLength && std::memcmp(pszItem, pszValue, nLength) == 0;
}

}  // namespace

int SelectAllowedValue(int nIndex, const char* pszValue, RcInfo* pRcInfo)
{
    if (pRcInfo == nullptr || pRcInfo->pItems == nullptr || pszValue == nullptr || nIndex < 0 ||
        nIndex >= pRcInfo->nParamCount) {
        return -1;
    }
    ParamItem* pParam = &pRcInfo->pItems[nIndex];
    if (pParam->nValueCount <= 0 || pParam->ppszValues == nullptr) {
        return -1;
    }
    // nAllowed holds only kMaxValues flags, so a row that claims more values is searched just as
    // far as it has flags.
    int nCount = pParam->nValueCount < kMaxValues ? pParam->nValueCount : kMaxValues;
    for (int i = 0; i < nCount; ++i) {
        // The first equal name decides: both outcomes below return, so a later duplicate is never
        // looked at.
        if (std::strcmp(pParam->ppszValues[i], pszValue) != 0) {
            continue;
        }
        if (pParam->nAllowed[i] == 1) {
            pParam->nIndex = static_cast<short>(i);
            return 0;
        }
        // A refused value leaves the row without a selection.
        pParam->nIndex = -1;
        return -2;
    }
    return -1;
}

int GetParamItemValue(int nIndex, const RcInfo* pRcInfo, char* pszBuf, int nSize)
{
    ZQ_ALWAYS_ASSERT(pRcInfo);
    ZQ_ALWAYS_ASSERT(pszBuf);
    ZQ_ALWAYS_ASSERT(nSize);
    // Declared outside the switch because pszText may still point here at the final copy. A short
    // needs at most six characters, "-32768", plus the zero.
    char szNumber[16];
    const char* pszText = nullptr;
    // GetParamType answers Other for an index outside the table, so the default case turns it away
    // and the cases above it can index pItems without a check of their own.
    switch (GetParamType(nIndex, pRcInfo)) {
    case List:
    case FixedList: {
        const ParamItem& item = pRcInfo->pItems[nIndex];
        if (item.ppszValues == nullptr || item.ppszDescriptions == nullptr ||
            item.pnPjpValues == nullptr || item.nIndex < 0 || item.nIndex >= item.nValueCount) {
            return -1;
        }
        pszText = item.ppszValues[item.nIndex];
        break;
    }
    case Numeric: {
        const ParamItem& item = pRcInfo->pItems[nIndex];
        // SetNumericalParam stores without a range check when nCheck is 0, so the range has to be
        // tested here before the value is handed out.
        if (item.nMin > item.nMax || item.nValue < item.nMin || item.nValue > item.nMax) {
            return -1;
        }
        std::snprintf(szNumber, sizeof szNumber, "%d", item.nValue);
        pszText = szNumber;
        break;
    }
    default:
        return -1;
    }
    // The text must leave room for its zero and one more byte.
    long nLength = static_cast<long>(std::strlen(pszText));
    // With nSize 8 the limit is 7: six characters pass, seven are refused. Signed arithmetic makes
    // nSize 1 or a negative size refuse as well, and pszBuf is then left unwritten.
    if (nLength >= static_cast<long>(nSize) - 1) {
        DebugTrace("ERROR: Insufficient buffer size.\n");
        return -1;
    }
    std::memcpy(pszBuf, pszText, static_cast<size_t>(nLength) + 1);
    return 0;
}

void AddConstraint(const char* pszConstraint, RcInfo* pRcInfo)
{
    if (pRcInfo == nullptr || pRcInfo->ppszConstraints == nullptr ||
        pRcInfo->pOwnedConstraints == nullptr) {
        return;
    }
    size_t nLength = pszConstraint != nullptr ? std::strlen(pszConstraint) : 0;
    if (nLength == 0 || nLength > kMaxConstraintLength) {
        DebugTrace("Invalid length of constraint string(%d).\n", static_cast<int>(nLength));
        return;
    }
    const char* pszLastClose = std::strrchr(pszConstraint, '}');
    if (pszLastClose == nullptr) {
        return;
    }
    // Whatever follows the last "}" is dropped.
    size_t nCopyLength = static_cast<size_t>(pszLastClose - pszConstraint) + 1;
    std::unique_ptr<char[]> pCopy(new (std::nothrow) char[nCopyLength + 1]);
    if (!pCopy) {
        DebugTrace("Insufficient Memory.\n");
        return;
    }
    std::memcpy(pCopy.get(), pszConstraint, nCopyLength);
    pCopy[nCopyLength] = '\0';
    // The cut copy is compared, not the caller's text, so "{A4}x" counts as a duplicate of a held
    // "{A4}".
    for (int i = 0; i < pRcInfo->nConstraintCount; ++i) {
        const char* pszHeld = pRcInfo->ppszConstraints[i];
        if (pszHeld != nullptr && std::strcmp(pszHeld, pCopy.get()) == 0) {
            DebugTrace("The constraint is already Added: %s\n", pCopy.get());
            return;
        }
    }
    int nSlot = pRcInfo->nConstraintCount;
    if (nSlot < 0 || nSlot >= kConstraintCapacity) {
        DebugTrace("The constraint list is full(%d): %s\n", nSlot, pCopy.get());
        return;
    }
    // The bare pointer must be stored before the move, which leaves pCopy null. The buffer keeps
    // its address, so both arrays refer to the same string.
    pRcInfo->ppszConstraints[nSlot] = pCopy.get();
    pRcInfo->pOwnedConstraints[nSlot] = std::move(pCopy);
    pRcInfo->nConstraintCount = static_cast<short>(nSlot + 1);
}

int MatchConstraintValue(int nKind, const char* pszValue, char* pszList)
{
    if (pszValue == nullptr || pszList == nullptr) {
        return 0;
    }
    char* pszOpen = std::strchr(pszList, '{');
    char* pszClose = std::strchr(pszList, '}');
    if (pszOpen == nullptr || pszClose == nullptr || pszOpen > pszClose) {
        return 0;
    }
    if (nKind == List || nKind == FixedList) {
        for (const char* pszItem = pszOpen + 1;;) {
            // The search stops at the brace, so a comma in a later list is not seen. For "{A4,A5}"
            // and "A5" the first pass ends at the comma; the second finds none and ends at the
            // brace.
            const char* pszEnd = static_cast<const char*>(
                std::memchr(pszItem, ',', static_cast<size_t>(pszClose - pszItem)));
            if (pszEnd == nullptr) {
                pszEnd = pszClose;
            }
            if (ItemEquals(pszItem, static_cast<size_t>(pszEnd - pszItem), pszValue)) {
                return 1;
            }
            if (pszEnd == pszClose) {
                return 0;
            }
            pszItem = pszEnd + 1;
        }
    }
    if (nKind != Numeric) {
        return 0;
    }
    // A second numeric call on the same buffer returns 0, because the zero at the end of the first
    // item hides the "}" from strchr. A caller needs a fresh copy for each value.
    short nValue = static_cast<short>(ParseDecimal(pszValue));
    // Items are cut in place: each "," reached, each "~" and, for the last item, the "}"
    // become zeros. Nothing outside "{" .. "}" is touched.
    for (char* pszItem = pszOpen + 1;;) {
        char* pszEnd = static_cast<char*>(
            std::memchr(pszItem, ',', static_cast<size_t>(pszClose - pszItem)));
        bool bLast = (pszEnd == nullptr);
        if (bLast) {
            pszEnd = pszClose;
        }
        *pszEnd = '\0';
        char* pszTilde = std::strchr(pszItem, '~');
        if (pszTilde != nullptr) {
            *pszTilde = '\0';
        }
        short nFirst = static_cast<short>(ParseDecimal(pszItem));
        short nLow = nFirst;
        short nHigh = nFirst;
        // "a~b" covers a..b in either order; "a~" covers a alone.
        if (pszTilde != nullptr && pszTilde[1] != '\0') {
            short nSecond = static_cast<short>(ParseDecimal(pszTilde + 1));
            nLow = nFirst < nSecond ? nFirst : nSecond;
            nHigh = nFirst < nSecond ? nSecond : nFirst;
        }
        // Both ends belong to the range: "{9~3}" gives nLow 3 and nHigh 9, so 3, 5 and 9 match.
        // "~5" covers 0..5, since text without digits parses as 0.
        if (nValue >= nLow && nValue <= nHigh) {
            return 1;
        }
        if (bLast) {
            return 0;
        }
        pszItem = pszEnd + 1;
    }
}

void FreeConstraint(RcInfo* pRcInfo)
{
    ZQ_ALWAYS_ASSERT(pRcInfo);
    // The base is the floor: with base 3 and count 5, slots 4 and 3 are released and the count
    // ends at 3. A negative base counts as 0.
    short nBase = pRcInfo->nConstraintBase > 0 ? pRcInfo->nConstraintBase : 0;
    while (pRcInfo->nConstraintCount > nBase) {
        int nSlot = pRcInfo->nConstraintCount - 1;
        // Above the capacity the arrays have no entry to clear, so a larger count is only lowered
        // until it reaches real slots.
        if (nSlot < kConstraintCapacity) {
            if (pRcInfo->pOwnedConstraints != nullptr) {
                pRcInfo->pOwnedConstraints[nSlot].reset();
            }
            if (pRcInfo->ppszConstraints != nullptr) {
                pRcInfo->ppszConstraints[nSlot] = nullptr;
            }
        }
        pRcInfo->nConstraintCount = static_cast<short>(nSlot);
    }
}
