# Thin wrappers over scripts/.
.PHONY: all build test demo bench fuzz screenshots package soak clean

all: build

build:
	scripts/build.sh

test:
	scripts/test.sh

demo:
	scripts/demo.sh

bench:
	scripts/bench.sh

fuzz:
	scripts/fuzz.sh

screenshots:
	scripts/screenshots.sh

package:
	scripts/package.sh

soak:
	scripts/soak.sh

clean:
	rm -rf build build-fuzz
