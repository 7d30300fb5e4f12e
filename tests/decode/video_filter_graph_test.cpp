/*
 * Tests that the video filter graph passes progressive pictures through untouched while it watches
 * for interlace, and sends interlaced pictures through its filters with one picture out per
 * picture in on the input timestamps. It also checks that a quarter turn reports the turned shape.
 * GreyFrame builds a 64x48 YUV 4:2:0 picture filled with mid grey, and GreyShape describes the
 * same shape for open().
 */
#include "decode/video_filter_graph.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qm {
namespace {

FramePtr GreyFrame(int64_t pts, bool interlaced) {
  FramePtr frame(av_frame_alloc());
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = 64;
  frame->height = 48;
  EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
  for (int plane = 0; plane < 3; ++plane) {
    // In 4:2:0 each chroma plane has half the rows, so 48 luma rows give 24 chroma rows; each fill
    // spans whole linesize rows, padding included.
    const int rows = plane == 0 ? 48 : 24;
    std::memset(frame->data[plane], 128, static_cast<size_t>(frame->linesize[plane]) * rows);
  }
  // Both timestamps are set because the deliver callback below records best_effort_timestamp.
  frame->pts = frame->best_effort_timestamp = pts;
  frame->interlaced_frame = interlaced ? 1 : 0;
  frame->top_field_first = 1;
  return frame;
}

PictureShape GreyShape() {
  PictureShape shape;
  shape.width = 64;
  shape.height = 48;
  shape.format = AV_PIX_FMT_YUV420P;
  return shape;
}

TEST(VideoFilterGraph, ProgressivePicturesPassStraightThroughUntilAnInterlacedOneArrives) {
  PictureFixes fixes;
  fixes.watchForInterlace = true;  // the automatic mode on a stream of unknown field order
  VideoFilterGraph graph;
  std::string error;
  ASSERT_TRUE(graph.open(fixes, GreyShape(), {1, 25}, {25, 1}, error)) << error;

  std::vector<const AVFrame*> delivered;
  std::vector<int64_t> times;
  auto deliver = [&](const AVFrame* frame) {
    delivered.push_back(frame);
    times.push_back(frame->best_effort_timestamp);
  };
  FramePtr first = GreyFrame(0, false);
  FramePtr second = GreyFrame(1, false);
  graph.push(first.get(), deliver);
  graph.push(second.get(), deliver);
  ASSERT_EQ(delivered.size(), 2u);
  // The check is pointer identity: getting back the very AVFrame that was pushed shows that no
  // copy was made.
  EXPECT_EQ(delivered[0], first.get()) << "no graph, no copy";
  EXPECT_EQ(delivered[1], second.get());

  for (int64_t pts = 2; pts < 6; ++pts) {
    FramePtr woven = GreyFrame(pts, true);
    graph.push(woven.get(), deliver);
    // Once the first interlaced picture arrives, each delivered frame is a different object from
    // the one pushed.
    EXPECT_NE(delivered.back(), woven.get()) << "interlaced pictures go through the filters";
  }
  // flush drains any pictures still held inside the filters, so the last timestamps in the list
  // only appear after it.
  graph.flush(deliver);
  // One picture out per picture in, on the stream's own clock.
  EXPECT_EQ(times, (std::vector<int64_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(graph.output().width, 64);
  EXPECT_EQ(graph.output().height, 48);
}

TEST(VideoFilterGraph, AQuarterTurnReportsTheTurnedShape) {
  PictureFixes fixes;
  fixes.transpose = "clock";
  VideoFilterGraph graph;
  std::string error;
  PictureShape shape = GreyShape();
  // A 4:3 sample aspect must come out as 3:4, because the turn swaps width and height.
  shape.sampleAspect = {4, 3};
  ASSERT_TRUE(graph.open(fixes, shape, {1, 25}, {25, 1}, error)) << error;
  EXPECT_EQ(graph.output().width, 48);
  EXPECT_EQ(graph.output().height, 64);
  EXPECT_EQ(av_cmp_q(graph.output().sampleAspect, AVRational{3, 4}), 0);
}

}  // namespace
}  // namespace qm
