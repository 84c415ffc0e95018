# The README's two commands. Each installs the Debian packages it needs when they are missing.
.PHONY: run test deps build package bench fuzz screenshots clean

PACKAGES := build-essential cmake pkg-config git libgtk-4-dev libwebkitgtk-6.0-dev \
  libfmt-dev nlohmann-json3-dev liburiparser-dev libgtest-dev libgmock-dev \
  libbenchmark-dev xvfb xauth dbus dbus-x11 x11-utils xdotool imagemagick \
  desktop-file-utils appstream shared-mime-info xdg-utils librsvg2-bin icnsutils file libglib2.0-bin \
  libwebkitgtk-6.0-4 xdg-desktop-portal xdg-desktop-portal-gtk dconf-service dconf-gsettings-backend \
  gsettings-desktop-schemas lintian poppler-utils bubblewrap xdg-dbus-proxy libx11-dev \
  openbox procps xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils locales
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

deps:
	@missing=$$(for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing: $$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

build: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)

run: build
	@tools/run-oxmira build/dev/app/oxmira examples/welcome.oxmira

test: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset dev -j 2
	ctest --preset asan -j 2

bench: build
	@for b in build/dev/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

# libFuzzer on the parsers, FUZZ_SECONDS each (clang 14 from Debian). New inputs go to
# build/fuzz/corpus-*; copy the ones worth keeping into tests/fuzz/corpus/ so `make test` replays them.
FUZZ_SECONDS ?= 60
FUZZ_PACKAGES := clang-14 libclang-rt-14-dev
fuzz:
	@$(MAKE) --no-print-directory deps PACKAGES="$(PACKAGES) $(FUZZ_PACKAGES)"
	cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOXMIRA_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
	cmake --build build/fuzz -j $(JOBS)
	@for t in deck_info url utf8 recents; do \
	  mkdir -p build/fuzz/corpus-$$t build/fuzz/crashes-$$t && \
	  echo "== fuzz_$$t for $(FUZZ_SECONDS) s" && \
	  build/fuzz/tests/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	    -artifact_prefix=build/fuzz/crashes-$$t/ -print_final_stats=1 \
	    build/fuzz/corpus-$$t tests/fuzz/corpus/$$t || exit 1; \
	done

package: build
	cd build/dev && cpack -G DEB

# The README's pictures, from the real program with a window manager around its windows.
screenshots: build
	@$(MAKE) --no-print-directory deps PACKAGES="$(PACKAGES) metacity"
	tools/take-screenshots build/dev/app/oxmira docs

clean:
	rm -rf build
