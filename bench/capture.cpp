// Window capture costs on real window screenshots: PNG encoding against libpng at its default
// settings, downscaling to the image size a snapshot asks for (the halving path against the
// general average), and Base64.
//
// Run: bench_capture --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/base64.h"
#include "capture/image_scaler.h"
#include "capture/png_encoder.h"
#include "platform/image.h"

namespace {

using drivane::platform::Image;

// main() decodes these and the files in kScaleCases before any benchmark runs. A benchmark looks
// its image up with at(), which throws for a file named in neither table.
const char* const kEncodeImages[] = {"A_widgets_1280x800.png", "B_demo_src_1280x800.png",
                                     "C_viewer_photo_1280x800.png"};

// A source file and the size in pixels to scale it to.
struct ScaleCase {
  const char* file;
  int width;
  int height;
};
// The first case is an exact half in both directions, the second a ratio of 1.25, so each takes a
// different path through the scaler. main() also uses the first entry by its index for the
// combined benchmark, so the order matters.
const ScaleCase kScaleCases[] = {{"B_demo_src_retina_2560x1600.png", 1280, 800},
                                 {"S2_widgets_1600x1000.png", 1280, 800}};

// Decoded once at startup, as 8-bit RGBA like a capture.
Image decode(const std::string& file) {
  std::string path = std::string(DRIVANE_BENCH_IMAGES) + "/" + file;
  // The simplified libpng API needs the structure zeroed and its version set before the first
  // call.
  png_image header{};
  header.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&header, path.c_str()))
    throw std::runtime_error("cannot read " + path);
  // The format has to be set before PNG_IMAGE_SIZE, which computes the buffer size from it: 1280 x
  // 800 in RGBA takes 1280 * 800 * 4 = 4,096,000 bytes.
  header.format = PNG_FORMAT_RGBA;
  Image image{static_cast<int>(header.width), static_cast<int>(header.height),
              std::vector<std::uint8_t>(PNG_IMAGE_SIZE(header))};
  // A row stride of 0 means rows without padding, the layout libpngDefault() relies on when it
  // steps through the pixels.
  if (!png_image_finish_read(&header, nullptr, image.pixels.data(), 0, nullptr))
    throw std::runtime_error("cannot decode " + path);
  return image;
}

// Filled by main() and only read afterwards. Map entries do not move when others are added, so
// references to the images stay valid.
std::map<std::string, Image>& images() {
  static std::map<std::string, Image> loaded;
  return loaded;
}

// libpng with every setting left at its default (zlib level 6, adaptive filtering), writing
// `channels` 3 (RGB) or 4 (RGBA) from the RGBA pixels.
std::vector<std::uint8_t> libpngDefault(const Image& image, int channels) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // setjmp returns 0 on the first pass. An error in a later libpng call jumps back here with a
  // non-zero value, and the branch frees both structures before it throws.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng failed");
  }
  // Collects the output in memory, so no file access enters the timing. The pointer to out comes
  // back through png_get_io_ptr.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t length) {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        bytes->insert(bytes->end(), data, data + length);
      },
      nullptr);
  png_set_IHDR(png, info, image.width, image.height, 8,
               channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Has to follow png_write_info and precede the first row. The header then already says RGB,
  // while the rows passed in keep their four bytes per pixel.
  if (channels == 3) png_set_filler(png, 0, PNG_FILLER_AFTER);  // drop the 4th byte
  // The step is 4 bytes per pixel even for RGB output: row 2 of a 1280 pixel wide image starts at
  // byte 10,240. The cast makes the product a size_t before it can overflow an int.
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, image.pixels.data() + static_cast<std::size_t>(y) * image.width * 4);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

void BM_LibpngDefault(benchmark::State& state, const std::string& file, int channels) {
  const Image& image = images().at(file);
  std::size_t size = 0;
  for (auto _ : state) size = libpngDefault(image, channels).size();
  state.counters["bytes"] = static_cast<double>(size);
}

void BM_PngEncoder(benchmark::State& state, const std::string& file) {
  const Image& image = images().at(file);
  drivane::PngEncoder::Buffers buffers;  // kept between snapshots, as the program does
  std::size_t size = 0;
  for (auto _ : state) size = drivane::PngEncoder::encode(image, buffers).size();
  state.counters["bytes"] = static_cast<double>(size);
  // The RGBA reference is encoded once after the loop and so is not timed. A value below 1 means a
  // smaller file than libpng's.
  state.counters["size_vs_libpng"] =
      static_cast<double>(size) / static_cast<double>(libpngDefault(image, 4).size());
}

void BM_Scale(benchmark::State& state, const ScaleCase& c) {
  const Image& image = images().at(c.file);
  for (auto _ : state) {
    auto scaled = drivane::ImageScaler::scale(image, c.width, c.height);
    if (!scaled) state.SkipWithError("scaling failed");
    benchmark::DoNotOptimize(scaled);
  }
}

// The halving path against the general area average on the same image, alternating, each
// call timed on its own; the two outputs are compared first and must be equal in every byte.
void BM_HalvingVersusGeneral(benchmark::State& state, const std::string& file) {
  const Image& image = images().at(file);
  // The integer division is an exact half only for even dimensions; 2560 x 1600 gives 1280 x 800.
  const int width = image.width / 2;
  const int height = image.height / 2;
  auto fast = drivane::ImageScaler::scale(image, width, height);
  auto general = drivane::ImageScaler::scaleByArea(image, width, height);
  if (!fast || !general || fast->pixels != general->pixels) {
    state.SkipWithError("the halving path differs from the general average");
    return;
  }
  std::vector<double> fastMicros, generalMicros;
  // The result is a temporary that dies before the clock is read again, so freeing it is part of
  // the time for both paths alike.
  auto time = [](std::vector<double>& into, auto step) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(step());
    into.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  };
  // Both paths run in each iteration, so a change in the machine's speed during the run affects
  // them about equally.
  for (auto _ : state) {
    time(fastMicros, [&] { return drivane::ImageScaler::scale(image, width, height); });
    time(generalMicros, [&] { return drivane::ImageScaler::scaleByArea(image, width, height); });
  }
  // Sorts in place and needs at least one sample. With an even number it takes the upper of the
  // two middle values: index 50 of 100.
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double fastMedian = median(fastMicros);
  const double generalMedian = median(generalMicros);
  state.counters["halving_median_ms"] = fastMedian / 1000;
  state.counters["general_median_ms"] = generalMedian / 1000;
  // Above 1 when the halving path is the faster one.
  state.counters["general_over_halving"] = generalMedian / fastMedian;
}

void BM_Base64(benchmark::State& state, const std::string& file) {
  // Encoded once before the loop. The throughput therefore refers to the PNG bytes going in, not
  // to the longer Base64 text coming out.
  std::vector<std::uint8_t> png = drivane::PngEncoder::encode(images().at(file));
  for (auto _ : state) benchmark::DoNotOptimize(drivane::Base64::encode(png));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * png.size()));
  state.counters["bytes"] = static_cast<double>(png.size());
}

// Everything after the capture for a window on a backing scale 2 screen.
void BM_ScaleEncodeBase64(benchmark::State& state, const ScaleCase& c) {
  const Image& image = images().at(c.file);
  // Shared by all iterations, as in BM_PngEncoder, so the encoder's part of the two can be
  // compared.
  drivane::PngEncoder::Buffers buffers;
  std::size_t size = 0;
  for (auto _ : state) {
    auto scaled = drivane::ImageScaler::scale(image, c.width, c.height);
    size = drivane::Base64::encode(drivane::PngEncoder::encode(*scaled, buffers)).size();
  }
  state.counters["base64_bytes"] = static_cast<double>(size);
}

}  // namespace

// Loads all images first, so an unreadable file ends the program before anything is measured. The
// benchmarks are registered at run time because their names and arguments come from the tables.
int main(int argc, char** argv) {
  for (const char* file : kEncodeImages) images().emplace(file, decode(file));
  for (const ScaleCase& c : kScaleCases) images().emplace(c.file, decode(c.file));

  for (const char* file : kEncodeImages) {
    // The registration keeps its own copy of the string, so it may outlive this loop pass.
    std::string f = file;
    benchmark::RegisterBenchmark(("LibpngDefault_RGBA/" + f).c_str(), BM_LibpngDefault, f, 4)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("LibpngDefault_RGB/" + f).c_str(), BM_LibpngDefault, f, 3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("PngEncoder/" + f).c_str(), BM_PngEncoder, f)
        ->Unit(benchmark::kMillisecond);
  }
  for (const ScaleCase& c : kScaleCases) {
    std::string name =
        std::string(c.file) + "_to_" + std::to_string(c.width) + "x" + std::to_string(c.height);
    benchmark::RegisterBenchmark(("Scale/" + name).c_str(), BM_Scale, c)
        ->Unit(benchmark::kMillisecond);
  }
  // The iteration count is fixed because the medians come from the samples the benchmark collects
  // itself: 100 iterations give 100 samples per path.
  benchmark::RegisterBenchmark("HalvingVersusGeneral/B_demo_src_retina_2560x1600.png",
                               BM_HalvingVersusGeneral,
                               std::string("B_demo_src_retina_2560x1600.png"))
      ->Iterations(100)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Base64/C_viewer_photo_1280x800.png", BM_Base64,
                               std::string("C_viewer_photo_1280x800.png"))
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ScaleEncodeBase64/B_demo_src_retina_2560x1600.png_to_1280x800",
                               BM_ScaleEncodeBase64, kScaleCases[0])
      ->Unit(benchmark::kMillisecond);

  // Initialize removes the flags it knows from argv; whatever is left is reported as an error and
  // ends the program with status 1 before any benchmark runs.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
