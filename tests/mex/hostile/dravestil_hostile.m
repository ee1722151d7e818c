% dravestil under hostile arguments (see hostile_pass).
g = random_gray_graph (12, 1);
hostile_pass ('dravestil', {{g.nodes, g.edges1, 1, [1 2 3], -1, 5}, 3
                            {g.nodes, g.edges2, 2, [1 1 1]}, 3});
disp PASS
