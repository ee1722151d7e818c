% quindarel under hostile arguments (see hostile_pass).
g = random_gray_graph (10, 2);
hostile_pass ('quindarel', {{1, g.nodes, g.edges1}, 1
                            {4, g.nodes, g.edges1}, 1});
disp PASS
