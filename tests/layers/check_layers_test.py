#!/usr/bin/env python3
"""The include-direction check on small made-up trees: it names the faults it
must find and stays quiet on a clean tree."""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_layers  # noqa: E402


class CheckLayersTest(unittest.TestCase):
    def tree(self, files):
        root = Path(self.enterContext(tempfile.TemporaryDirectory())) / "src"
        for name, text in files.items():
            path = root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        return root

    def test_a_clean_tree_passes(self):
        src = self.tree({
            "base/json.hpp": "#include <string>\n",
            "store/db.hpp": '#include "base/json.hpp"\n',
            "shell/a.hpp": '#include "store/db.hpp"\n#include "money/b.hpp"\n',
            "money/b.hpp": '#include "base/json.hpp"\n',
            "app/run.cpp": '#include "shell/a.hpp"\n#include "build_stamp.hpp"\n',
            "platform/gtk/w.cpp": '#include "platform/linux/x.hpp"\n#include "app/run.cpp"\n',
            "platform/linux/x.hpp": '#include "dispatch/q.hpp"\n',
            "dispatch/q.hpp": "",
            "main.cpp": '#include "platform/gtk/w.cpp"\n',
        })
        self.assertEqual(check_layers.check(src, pending={}), [])

    def test_an_include_of_a_higher_layer_names_file_line_and_include(self):
        src = self.tree({
            "app/plugins.cpp": '#include "base/j.hpp"\n#include "platform/linux/autostart.hpp"\n',
            "base/j.hpp": "",
            "platform/linux/autostart.hpp": "",
            "store/db.cpp": '#  include <dispatch/q.hpp>\n',
            "dispatch/q.hpp": "",
        })
        faults = check_layers.check(src, pending={})
        self.assertEqual(len(faults), 2, faults)
        self.assertIn('src/app/plugins.cpp:2: #include "platform/linux/autostart.hpp"', faults[0])
        self.assertIn("includes the higher layer platform/linux", faults[0])
        self.assertIn('src/store/db.cpp:1: #include "dispatch/q.hpp"', faults[1])

    def test_net_sits_above_base_and_below_store(self):
        src = self.tree({
            "base/j.hpp": "",
            "net/http.hpp": '#include "base/j.hpp"\n#include "store/db.hpp"\n#include "money/b.hpp"\n',
            "store/db.hpp": '#include "net/http.hpp"\n',
            "money/b.hpp": '#include "net/http.hpp"\n',
        })
        faults = check_layers.check(src, pending={})
        self.assertEqual(len(faults), 2, faults)
        self.assertIn('src/net/http.hpp:2: #include "store/db.hpp"', faults[0])
        self.assertIn('src/net/http.hpp:3: #include "money/b.hpp"', faults[1])

    def test_nothing_below_may_include_the_program_entry(self):
        src = self.tree({"app/a.cpp": '#include "run.hpp"\n', "run.hpp": ""})
        faults = check_layers.check(src, pending={})
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("src/app/a.cpp:1", faults[0])

    def test_a_cycle_among_subsystem_folders_is_named_with_its_includes(self):
        src = self.tree({
            "shell/a.hpp": '#include "money/b.hpp"\n',
            "money/b.hpp": '#include "advisor/c.hpp"\n',
            "advisor/c.hpp": '#include "shell/a.hpp"\n',
            "knowledge/d.hpp": '#include "shell/a.hpp"\n',
        })
        faults = check_layers.check(src, pending={})
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("folder cycle advisor -> shell -> money -> advisor", faults[0])
        for include in ('src/shell/a.hpp:1: #include "money/b.hpp"', 'src/money/b.hpp:1: #include "advisor/c.hpp"',
                        'src/advisor/c.hpp:1: #include "shell/a.hpp"'):
            self.assertIn(include, faults[0])

    def test_an_unknown_folder_and_an_unresolved_include_are_faults(self):
        src = self.tree({"extras/x.cpp": "", "base/y.cpp": '#include "nowhere.hpp"\n'})
        faults = check_layers.check(src, pending={})
        self.assertEqual(len(faults), 2, faults)
        self.assertIn("src/base/y.cpp:1: #include \"nowhere.hpp\" names no file", faults[0])
        self.assertIn("folder extras has no layer", faults[1])

    def test_a_pending_exception_hides_only_its_include_and_goes_stale(self):
        src = self.tree({
            "shell/a.hpp": '#include "dispatch/c.hpp"\n',
            "shell/b.hpp": '#include "dispatch/c.hpp"\n',
            "dispatch/c.hpp": "",
        })
        pending = {("shell/a.hpp", "dispatch/c.hpp"): "why", ("shell/gone.hpp", "dispatch/c.hpp"): "why"}
        faults = check_layers.check(src, pending=pending)
        self.assertEqual(len(faults), 2, faults)
        self.assertIn("src/shell/b.hpp:1", faults[0])
        self.assertIn("src/shell/gone.hpp: the pending exception", faults[1])

    def test_the_real_tree_is_clean(self):
        self.assertEqual(check_layers.check(Path(check_layers.__file__).resolve().parents[2] / "src"), [])


if __name__ == "__main__":
    unittest.main()
