// Source range lists: the parts of a source (inclusive frame or sample ranges) that make up a
// reader's output, in order and without gaps, and the position arithmetic over them.
#pragma once

#include <cstdint>
#include <vector>

struct TSourceRange {
    int64_t First = 0;
    int64_t Last = 0;
    friend bool operator==(const TSourceRange&, const TSourceRange&) = default;
};
using TVideoReader_SourceRangeList = std::vector<TSourceRange>;
using TAudioReader_SourceRangeList = std::vector<TSourceRange>;

// The range, read up to lastOfStream when its Last lies below its First.
TSourceRange ClampSourceRange(int64_t lastOfStream, TSourceRange range);
// Sum of the range lengths; 0 for an empty list.
int64_t SourceRangeListLength(const std::vector<TSourceRange>& list);
// The source position of output position pos; -1 when no range's span holds it. With spanStart
// and spanRest, the range's first output position and the positions left in it from pos.
int64_t MapSourcePosition(const std::vector<TSourceRange>& list, int64_t pos,
                          int64_t* spanRest = nullptr);
// The list without output positions startPos..endPos.
std::vector<TSourceRange> DeleteSourceRange(const std::vector<TSourceRange>& list,
                                            int64_t startPos, int64_t endPos);
// The source ranges that map to output positions startPos..endPos.
std::vector<TSourceRange> ExtractSourceRange(const std::vector<TSourceRange>& list,
                                             int64_t startPos, int64_t endPos);

inline int64_t VideoSourceRangeListLength(const TVideoReader_SourceRangeList& l) {
    return SourceRangeListLength(l);
}
inline int64_t AudioSourceRangeListLength(const TAudioReader_SourceRangeList& l) {
    return SourceRangeListLength(l);
}
inline TVideoReader_SourceRangeList SingleVideoSourceRangeList(TSourceRange r) { return {r}; }
inline TAudioReader_SourceRangeList SingleAudioSourceRangeList(TSourceRange r) { return {r}; }
inline int64_t MapVideoSourcePosition(const TVideoReader_SourceRangeList& l, int64_t pos) {
    return MapSourcePosition(l, pos);
}
inline TVideoReader_SourceRangeList DeleteVideoSourceRange(const TVideoReader_SourceRangeList& l,
                                                           int64_t startPos, int64_t endPos) {
    return DeleteSourceRange(l, startPos, endPos);
}
inline TVideoReader_SourceRangeList ExtractVideoSourceRange(const TVideoReader_SourceRangeList& l,
                                                            int64_t startPos, int64_t endPos) {
    return ExtractSourceRange(l, startPos, endPos);
}
inline TAudioReader_SourceRangeList ExtractAudioSourceRange(const TAudioReader_SourceRangeList& l,
                                                            int64_t startPos, int64_t endPos) {
    return ExtractSourceRange(l, startPos, endPos);
}
