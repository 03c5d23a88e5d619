# SPDX-License-Identifier: Apache-2.0
# mdl's rules for the project's Markdown: all of them, with lines of at
# most 80 characters outside code blocks and tables (a table's row is one
# line), and ordered lists numbered 1, 2, 3.
all
rule 'MD013', :line_length => 80, :ignore_code_blocks => true, :tables => false
rule 'MD029', :style => :ordered
# Kconfig, shown as a package writes it, is indented with tabs.
rule 'MD010', :ignore_code_blocks => true
