// Whole frames timed in pairs on the current context: a frame of ours and
// the baseline it is judged against, one after the other in every
// iteration, so that both see the machine as it is at that moment.
#pragma once

struct FramePair {
    void (*ours)();
    void (*baseline)();
};

// Around every frame's body: begin starts the frame (clearing it) inside
// the timing; end, when given, follows it outside.
struct FrameEdges {
    void (*begin)();
    void (*end)();
};

// Registers name as a benchmark of the pair. Each iteration times one
// baseline frame, then one of ours (begin, the body, flush, glFinish), and
// the run reports the medians in milliseconds (ours_ms, baseline_ms) and
// the median of their ratios (ratio); an OpenGL error skips it. Repeated
// three times, each at least a second.
void register_frame_pair(const char* name, FramePair pair, FrameEdges edges);
