% welkanzo under hostile arguments (see hostile_pass).
g = random_gray_graph (10, 3);
hostile_pass ('welkanzo', {{(1:10) / 3, g.edges1, g.nodes(5, :), g.nodes(4, :)}, 1});
disp PASS
