#pragma once
// Notes as arcs on the circles of their keys, around the middle of a square canvas of 512 units:
// the circle of key k has the radius 2 × (k + 24); an arc starts at a fraction of a turn clockwise
// from 12 o'clock, runs clockwise for its sweep and is cut to the canvas square turned by its
// start. Two things are done with such arcs: estimating what stroking them would cost the
// painter, and drawing them coarsely, as one image, where that would cost too much.
//
// A coarse drawing blends the notes, in drawing order, into bins of about a device pixel along
// each key's circle (2 units wide, so the circles tile the canvas as thin notes do), and each
// device pixel takes the bin it lies in; only the pixels of the parts of the circle that hold
// colour are looked at. It looks like the stroked picture but for the edges: the inner and outer
// edges of a key's circle fall on whole pixels (no antialiasing across the circle; along it, a
// bin a note's end covers in part takes as much less of its colour), a round cap reaches along
// each circle as far as it reaches across it, the ends of the notes above key 103, which reach
// the canvas's corners, are cut where their clip square cuts the middle of the circle, and an
// arc of no length is not drawn (nor is it stroked).
#include <cstdint>
#include <vector>

namespace platform {
struct AffineTransform;
class Color;
class GraphicsContext;
}  // namespace platform

/// What drawing a note takes: where its arc starts and how far it runs (turns, to within 1e-7:
/// far finer than a pixel), its key, its channel and its velocity. 12 bytes, as a layer may
/// have a million.
struct NoteShape {
  float start;
  float sweep;
  uint8_t key;
  uint8_t channel;
  uint8_t velocity;
  bool operator==(const NoteShape&) const = default;
};

/// Estimates and draws note arcs on the canvas's key circles.
class CoarseArcRaster {
 public:
  /// The side of the square canvas; the circles' centre is its middle.
  static constexpr double canvasSize = 512;

  /// The radius of a key's circle on the canvas.
  static double noteRadius(int key) { return 2.0 * (key + 24); }
  /// The device pixels per canvas unit of a transform (the square root of its area factor; 0
  /// when that is no number).
  static double pixelScale(const platform::AffineTransform& transform);

  /// What stroking `notes` `width` units wide would cost the painter, in estimated
  /// microseconds, at `pixelsPerUnit` device pixels per canvas unit: a cost per stroke, per
  /// device pixel of its length (more for a translucent one than for an opaque one), and a clip
  /// mask as large as the canvas for a note whose stroke reaches its turned clip square.
  static double strokeCost(const std::vector<NoteShape>& notes, double width, double pixelsPerUnit);

  /// Draws `notes` (in drawing order) `strokeWidth` units wide coarsely into `context` as one
  /// image of device pixels, each in its channel's colour with the opacity velocity / 127.
  /// Draws nothing where the context's transform is singular, nor where the image would be
  /// larger than a screen or lie too far off the device for its pixel numbers to fit an int.
  static void draw(platform::GraphicsContext& context, const std::vector<NoteShape>& notes, double strokeWidth,
                   const platform::Color (&channelColors)[16]);
};
