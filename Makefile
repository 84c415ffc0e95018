# The README's two commands. Each installs the Debian packages it needs when they are missing.
.PHONY: run test deps build package bench clean

PACKAGES := build-essential cmake pkg-config git libgtk-4-dev libwebkitgtk-6.0-dev \
  libfmt-dev nlohmann-json3-dev liburiparser-dev libgtest-dev libgmock-dev \
  libbenchmark-dev xvfb xauth dbus dbus-x11 x11-utils xdotool imagemagick \
  desktop-file-utils appstream shared-mime-info xdg-utils librsvg2-bin icnsutils file libglib2.0-bin \
  libwebkitgtk-6.0-4 xdg-desktop-portal xdg-desktop-portal-gtk dconf-service dconf-gsettings-backend \
  gsettings-desktop-schemas lintian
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

package: build
	cd build/dev && cpack -G DEB

clean:
	rm -rf build
