% welkanzo: per-node sums over the neighbours against accumarray.
1;
for seed = 1:3
  g = random_gray_graph (200, seed);
  values = randn (1, 200);
  expected = accumarray (g.from', values(g.to)', [200 1]);
  assert (welkanzo (values, g.edges1, g.nodes(5, :), g.nodes(4, :)), expected, 1e-12);
  % Columns as well as rows.
  assert (welkanzo (values', g.edges1', g.nodes(5, :)', g.nodes(4, :)'), expected, 1e-12);
end
% A node without edges sums to 0, whatever its first entry; n is the longer
% side of values.
assert (welkanzo ([1 10 100], [2 3 1], [1 0 3], [2 0 1]), [110; 0; 1]);
% values are read by linear index: [1 0 10 0 100 0].
assert (welkanzo ([1 10 100; 0 0 0], [2 3 1], [1 NaN 3], [2 0 1]), [10; 0; 1]);
assert (welkanzo ([], [], [], []), zeros (0, 1));

m = 'welkanzo';
assert_mex_error (@() welkanzo ([1 2], [2 1], [1 2]), m, 'welkanzo requires four input arguments.');
try
  [a, b] = welkanzo ([1 2], [2 1], [1 2], [1 1]);
  error ('two outputs accepted');
catch err
  assert (err.message, 'welkanzo: welkanzo requires one output argument.');
end
bad = {
  {[1 2], [2 3], [1 2], [1 1]},        'edges(2) = 3 is not a node index in 1..2.'
  {[1 2], [2 1], [1 2], [1 2]},        'firstEdge(2) = 2 with numEdges(2) = 2 edges runs outside the 2 entries of edges.'
  {[1 2], [2 1], [1 0], [1 1]},        'firstEdge(2) = 0 with numEdges(2) = 1 edges runs outside the 2 entries of edges.'
  {[1 2], [2 1], [1 2], [1 -1]},       'numEdges(2) = -1 is not an edge count within the 2 entries of edges.'
  {[1 2], [2 1], [1 2], [1 Inf]},      'numEdges(2) = inf is not an edge count within the 2 entries of edges.'
  {[1 2], [2 1], 1, [1 1]},            'firstEdge must be a real double array of one entry per node.'
  {[1 2], [2 1], [1 2], 1},            'numEdges must be a real double array of one entry per node.'
  {[1 2], [2 1; 1 2], [1 2], [1 1]},   'edges must be a real double vector.'
  {int16([1 2]), [2 1], [1 2], [1 1]}, 'values must be a real double array.'
  {zeros(0, 2), [2 1], [1 2], [1 1]},  'values must be a real double array.'
};
for k = 1:rows (bad)
  assert_mex_error (@() welkanzo (bad{k, 1}{:}), m, bad{k, 2});
end
disp PASS
