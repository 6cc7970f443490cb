"""The committed artwork and path are exactly what the generators in tools/ make."""

import os
import subprocess
import sys
import tempfile
import unittest

from common import TOOLS, read_bytes

OUTPUTS = {
    "gen_art.py": ["logo.bmp", "angel1.bmp", "angel2.bmp", "bottomframe.bmp", "glyphs.bmp",
                   "icon.bmp"],
    "gen_path.py": ["scroll_path.csv"],
}


class Regenerate(unittest.TestCase):
    def test_generators_reproduce_the_committed_files(self):
        for script, names in OUTPUTS.items():
            with tempfile.TemporaryDirectory() as out:
                subprocess.run([sys.executable, os.path.join(TOOLS, script), out], check=True,
                               env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
                self.assertEqual(sorted(os.listdir(out)), sorted(names), script)
                for name in names:
                    with self.subTest(name):
                        with open(os.path.join(out, name), "rb") as f:
                            self.assertTrue(f.read() == read_bytes(name),
                                            f"{name} differs: rerun tools/{script}")


if __name__ == "__main__":
    unittest.main()
