# Sourced by the benchmarks: the pictures they measure with, on a clone
# alone as well as beside the public QOI test images.
# bench_images [TARGET...]: configures the benchmark build (build/bench,
# without sanitizers), builds make-test-images and the TARGETs, and makes
# the project's own test images in build/bench/test-images. Sets
# `public_images` to the public images' .qoi files (none when they are not
# beside the repository, in ../shared/testdata/qoi) and `photo` to a
# picture of a photograph's size (1152 x 858) with its pixels beside it
# (NAME.rgba): the public wikipedia_008 where it is, so that the figures
# compare with earlier ones, else the project's own large.qoi. Says which.
bench_images() {
  cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_TESTS=OFF >/dev/null
  cmake --build build/bench --target make-test-images "$@" >/dev/null
  mkdir -p build/bench/test-images
  build/bench/make-test-images build/bench/test-images
  public_images=()
  local folder=../shared/testdata/qoi
  if [ -f "$folder/wikipedia_008.qoi" ]; then
    public_images=("$folder"/*.qoi)
    photo=$PWD/$folder/wikipedia_008.qoi
    echo "bench: the public test images are there ($folder); the 1152 x 858 picture is" \
      "wikipedia_008" >&2
  else
    photo=$PWD/build/bench/test-images/large.qoi
    echo "bench: the public test images are not there ($folder): only the project's own;" \
      "the 1152 x 858 picture is its large.qoi" >&2
  fi
}
