function g = random_gray_graph (n, seed)
  % g = random_gray_graph (n, seed): a random gray-matter graph of n nodes,
  % each joined both ways to about 3 random others, neighbours in random
  % order. g.nodes: the 8 x n node array (rows 6-8 hold junk that no module
  % reads); g.edges1: the one-row edge list; g.edges2: the two-row list with
  % random lengths g.lengths; g.from, g.to: the edges as pairs in list order.
  rand ('state', seed);
  A = sparse (n, n);
  for k = 1:n
    A(k, randperm (n, 3)) = 1;
  end
  A = (A + A') > 0;
  A(logical (speye (n))) = 0;
  g.nodes = [20 * rand(3, n); zeros(2, n); 99 * ones(1, n); 42 * ones(2, n)];
  g.from = [];
  g.to = [];
  for k = 1:n
    nb = find (A(:, k))';
    nb = nb(randperm (numel (nb)));
    g.nodes(4, k) = numel (nb);
    g.nodes(5, k) = numel (g.to) + 1;
    g.from = [g.from, k * ones(1, numel (nb))];
    g.to = [g.to, nb];
  end
  g.lengths = 0.5 + 1.5 * rand (1, numel (g.to));
  g.edges1 = g.to;
  g.edges2 = [g.to; g.lengths];
end
