// slopeint_products: the yardstick of the slopeint benchmark.
//
//   slopeint_products make WIDTH HEIGHT PROJECTIONS FILE
//       writes a projection file of that size (FILE "-": standard output)
//       holding a smooth gradient with a little ripple, the benchmark's input
//   slopeint_products time WIDTH HEIGHT PROJECTIONS
//       makes, per projection, the four dgemm_ calls of slopeint on buffers
//       of the same shapes and prints the seconds they took, "%.3f\n"
//
// What slopeint spends beyond that time goes to the tables, the filter, the
// file input and output and the start of the process.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" void dgemm_(const char* transa, const char* transb, const int* m, const int* n,
                       const int* k, const double* alpha, const double* a, const int* lda,
                       const double* b, const int* ldb, const double* beta, double* c,
                       const int* ldc);

namespace {

[[noreturn]] void Usage() {
  std::fputs(
      "usage : slopeint_products make WIDTH HEIGHT PROJECTIONS FILE\n"
      "        slopeint_products time WIDTH HEIGHT PROJECTIONS\n",
      stderr);
  std::exit(1);
}

int Count(const char* text) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || v < 1 || v > 65536) Usage();
  return static_cast<int>(v);
}

void Make(int nx, int ny, int np, const char* path) {
  FILE* out = path[0] == '-' ? stdout : std::fopen(path, "wb");
  if (!out) Usage();
  std::fprintf(out, "%d\t%d\t%d\n", nx, ny, np);
  std::vector<double> row(nx);
  for (int p = 0; p < np; ++p) {
    for (int r = 0; r < ny; ++r) {
      for (int j = 0; j < nx; ++j) {
        double x = (j + 0.5) / nx, y = (r + 0.5) / ny;
        row[j] = std::cos(3.1 * x + p) * std::sin(2.7 * y) + 1e-3 * std::sin(97.0 * x * y);
      }
      std::fwrite(row.data(), sizeof(double), nx, out);
    }
  }
  if (std::fflush(out) != 0 || std::ferror(out) || (out != stdout && std::fclose(out) != 0)) {
    std::fputs("write error\n", stderr);
    std::exit(1);
  }
}

void Time(int nx, int ny, int np) {
  size_t n = static_cast<size_t>(nx) * ny;
  std::vector<double> x(static_cast<size_t>(nx) * nx), sx(x.size());
  std::vector<double> sy(static_cast<size_t>(ny) * ny), p(n), t(n);
  for (size_t i = 0; i < x.size(); ++i) x[i] = sx[i] = std::sin(0.001 * i);
  for (size_t i = 0; i < sy.size(); ++i) sy[i] = std::cos(0.002 * i);
  for (size_t i = 0; i < n; ++i) p[i] = std::sin(0.003 * i);
  const double one = 1.0, zero = 0.0;
  auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < np; ++k) {
    dgemm_("t", "n", &nx, &ny, &nx, &one, x.data(), &nx, p.data(), &nx, &zero, t.data(), &nx);
    dgemm_("n", "n", &nx, &ny, &ny, &one, t.data(), &nx, sy.data(), &ny, &zero, p.data(), &nx);
    dgemm_("n", "n", &nx, &ny, &nx, &one, sx.data(), &nx, p.data(), &nx, &zero, t.data(), &nx);
    dgemm_("n", "t", &nx, &ny, &ny, &one, t.data(), &nx, sy.data(), &ny, &zero, p.data(), &nx);
    // Keep the values in range from one group to the next, as the filter does.
    double scale = 1.0 / (static_cast<double>(nx) * nx * ny * ny);
    for (size_t i = 0; i < n; ++i) p[i] *= scale;
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.3f\n", took.count());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "make") == 0) {
    Make(Count(argv[2]), Count(argv[3]), Count(argv[4]), argv[5]);
  } else if (argc == 5 && std::strcmp(argv[1], "time") == 0) {
    Time(Count(argv[2]), Count(argv[3]), Count(argv[4]));
  } else {
    Usage();
  }
  return 0;
}
