// Settings tool.
