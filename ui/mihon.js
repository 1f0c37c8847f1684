// Browser stand-in for the command bridge, so the page can run outside the application; not written yet.
