import os
import sys

import hypothesis

# Property tests stay small so the whole suite runs in a few minutes on a 2-core machine.
hypothesis.settings.register_profile("default", max_examples=150, deadline=None)
hypothesis.settings.register_profile("ci", max_examples=150, deadline=None, derandomize=True)
hypothesis.settings.load_profile("ci" if os.environ.get("CI") else "default")

sys.path.insert(0, os.path.dirname(__file__))
