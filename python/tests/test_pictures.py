"""The README's pictures are what the code draws now: each is drawn again by
docs/make_pictures.py and compared, pixel by pixel, with the file in docs/."""

import importlib.util

import matplotlib.image
import numpy as np
import pytest

from conftest import REPO

SCRIPT = REPO / "docs" / "make_pictures.py"


def pictures_module():
    spec = importlib.util.spec_from_file_location("make_pictures", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


MAKER = pictures_module()


def test_every_picture_the_readme_shows_is_made_by_the_script():
    readme = (REPO / "README.md").read_text()
    shown = {line.split("](docs/")[1].split(")")[0] for line in readme.splitlines() if "](docs/" in line}
    assert shown and shown <= set(MAKER.PICTURES), shown - set(MAKER.PICTURES)


@pytest.mark.parametrize("name", sorted(MAKER.PICTURES))
def test_picture_matches_what_the_code_draws(tmp_path, name):
    (fresh,) = MAKER.make(tmp_path, [name])
    kept = matplotlib.image.imread(REPO / "docs" / name)
    drawn = matplotlib.image.imread(fresh)
    hint = f"docs/{name} is not what the code draws: run 'cmake --build build --target pictures'"
    assert kept.shape == drawn.shape, hint
    # Antialiasing may move a shade; a changed curve, label or legend moves many.
    differing = np.abs(kept - drawn).max(axis=2) > 0.1
    assert differing.mean() < 1e-4, f"{hint} ({differing.sum()} pixels differ)"
