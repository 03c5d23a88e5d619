// SPDX-License-Identifier: Apache-2.0

// Command soong_check runs Soong's own module logic on this project's
// Android.bp: the cc package as Soong's unit tests run it (cc.TestConfig,
// cc.CreateTestContext), on an arm64/arm device with a VNDK version, so
// that vendor variants are built and their rules enforced, and on the build
// host. The tree's own files stand in the mock file system, and paths that
// do not exist are errors, as in a real build.
//
// It checks the file in both of the forms a device tree takes it in:
//   - as shipped: Android.bp as it is, and Soong of this snapshot (AOSP's
//     master of October 2020) as it is, which knows no licence modules;
//   - with the newer trees' licence modules: android/licenses.bp put at the
//     top of Android.bp, and a shim standing in for the licence modules of
//     newer Soong (below).
// In each, the real file with vendor modules that use the library, then
// each planted mistake of its table, each of which must fail with Soong's
// own message. It also shows that the newer form fails without the shim,
// as in a tree of Android 11 before android-11.0.0_r38. Prints what Soong
// said in every case.
//
// Usage: soong_check PROJECT_DIR
package main

import (
	"fmt"
	"os"
	"path/filepath"
	"reflect"
	"regexp"
	"sort"
	"strings"
	"unsafe"

	"github.com/google/blueprint"
	"github.com/google/blueprint/proptools"

	"android/soong/android"
	"android/soong/cc"
)

// Vendor modules as a device maker writes them, installed on the vendor
// partition: a daemon that links the library, and one that only dlopens it
// and takes the header's sizes and results.
const vendorDaemon = `
cc_binary {
    name: "acme_boardid_daemon",
    vendor: true,
    srcs: ["daemon.c"],
    shared_libs: ["libboardid"],
}

cc_binary {
    name: "acme_boardid_loader",
    vendor: true,
    srcs: ["daemon.c"],
    header_libs: ["libboardid_headers"],
}
`

const vendorDir = "vendor/acme/boardid_daemon"

// What a device tree has and Soong's mocks lack: GoogleTest, which every
// cc_test links.
const googletest = `
cc_library_static {
    name: "libgtest",
    host_supported: true,
    vendor_available: true,
}

cc_library_static {
    name: "libgtest_main",
    host_supported: true,
    vendor_available: true,
}
`

const googletestDir = "external/googletest"

// A planted mistake: `old` in the real Android.bp becomes `new`, and Soong
// must report an error matching `want`; `licences`: only in the form with
// the licence modules.
type mistake struct {
	name     string
	old, new string
	want     string
	licences bool
}

// A form of the file a tree takes, and whether the licence shim is there.
type form struct {
	name string
	bp   string
	shim bool
}

var mistakes = []mistake{
	{"a misspelt property",
		`export_include_dirs: ["include"]`, `export_include_dir: ["include"]`,
		`unrecognized property "export_include_dir"`, false},
	{"a property of the wrong type",
		`stl: "none"`, `stl: ["none"]`,
		`can't assign list value to string property "stl"`, false},
	{"a missing source file",
		`"src/identity/uid_scanner.cpp"`, `"src/identity/uid_scaner.cpp"`,
		`module source path "src/identity/uid_scaner.cpp" does not exist`, false},
	{"a vendor module linking a library without a vendor variant",
		"    vendor_available: true,\n    srcs: [\":libboardid_srcs\"],", "    srcs: [\":libboardid_srcs\"],",
		`dependency "libboardid" of "acme_boardid_daemon" missing variant`, false},
	{"a licence module reference that does not exist",
		`default_applicable_licenses: ["external_libboardid_license"]`,
		`default_applicable_licenses: ["external_libboardid_licence"]`,
		`depends on undefined module "external_libboardid_licence"`, true},
}

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: soong_check PROJECT_DIR")
		os.Exit(2)
	}
	root := os.Args[1]
	bp, err := os.ReadFile(filepath.Join(root, "Android.bp"))
	check(err)
	licences, err := os.ReadFile(filepath.Join(root, "android", "licenses.bp"))
	check(err)
	files := treeFiles(root)
	newer := string(licences) + "\n" + string(bp)
	forms := []form{
		{"as shipped", string(bp), false},
		{"with the newer trees' licence modules", newer, true},
	}

	failed := false
	for _, f := range forms {
		fmt.Printf("== Android.bp %s\n", f.name)
		if !checkForm(f, files) {
			failed = true
		}
	}
	fmt.Println("== the newer trees' form where Soong has no licence modules (as Android 11 before r38): rejected")
	_, errs := run(newer, files, false)
	printErrors(errs)
	if !matches(errs, `unrecognized module type "license"`) {
		failed = true
		fmt.Println("FAIL: Soong without licence modules took the licence modules")
	} else {
		fmt.Println("ok: so the shipped Android.bp holds no licence module")
	}
	if failed {
		os.Exit(1)
	}
}

// checkForm checks one form of the file: the real one, then its planted
// mistakes.
func checkForm(f form, files map[string][]byte) bool {
	ok := true
	fmt.Println("-- the real Android.bp, with vendor modules that use libboardid")
	ctx, errs := run(f.bp, files, f.shim)
	if len(errs) > 0 {
		ok = false
		fmt.Println("FAIL: Soong reports errors on the real Android.bp:")
		printErrors(errs)
	} else {
		fmt.Println("ok: no error; variants built:")
		for _, module := range []string{"libboardid_headers", "libboardid", "boardid", "libboardid_tests",
			"acme_boardid_daemon", "acme_boardid_loader"} {
			fmt.Printf("  %s: %s\n", module, strings.Join(variants(ctx, module), " "))
		}
		if !checkLibraryBuild(ctx, files, "android_vendor.VER_arm64_armv8-a_shared") {
			ok = false
		}
		for _, want := range []string{"android_vendor.VER_arm64_armv8-a_shared", "android_vendor.VER_arm_armv7-a-neon_shared",
			"android_arm64_armv8-a_shared", "android_arm_armv7-a-neon_shared"} {
			if !contains(variants(ctx, "libboardid"), want) {
				ok = false
				fmt.Printf("FAIL: libboardid has no variant %s\n", want)
			}
		}
	}

	for _, m := range mistakes {
		if m.licences && !f.shim {
			continue
		}
		fmt.Printf("-- planted: %s\n", m.name)
		if strings.Count(f.bp, m.old) != 1 {
			ok = false
			fmt.Printf("FAIL: %q does not stand exactly once in the file\n", m.old)
			continue
		}
		_, errs := run(strings.Replace(f.bp, m.old, m.new, 1), files, f.shim)
		printErrors(errs)
		if !matches(errs, m.want) {
			ok = false
			fmt.Printf("FAIL: Soong did not report /%s/\n", m.want)
		} else {
			fmt.Println("ok: Soong reported it")
		}
	}
	return ok
}

// run parses and analyses the given Android.bp, and the vendor daemon's,
// with Soong's cc module logic, and returns the context and the errors.
func run(bp string, files map[string][]byte, shim bool) (*android.TestContext, []error) {
	fs := map[string][]byte{}
	for name, content := range files {
		fs[name] = content
	}
	fs[vendorDir+"/Android.bp"] = []byte(vendorDaemon)
	fs[vendorDir+"/daemon.c"] = nil
	fs[googletestDir+"/Android.bp"] = []byte(googletest)
	for _, mock := range mockFiles {
		fs[mock] = nil
	}
	buildDir, err := os.MkdirTemp("", "soong_check")
	check(err)
	defer os.RemoveAll(buildDir)

	config := cc.TestConfig(buildDir, android.Android, nil, bp, fs)
	config.TestProductVariables.DeviceVndkVersion = proptools.StringPtr("current")
	config.TestProductVariables.Platform_vndk_version = proptools.StringPtr("VER")
	requireExistingPaths(config)

	ctx := cc.CreateTestContext()
	// A real tree registers the package module type, which knows only
	// default_visibility here; the shim's adds the licence property.
	if shim {
		registerLicenseShim(ctx)
	} else {
		android.RegisterPackageBuildComponents(ctx)
	}
	ctx.PreArchMutators(android.RegisterVisibilityRuleChecker)
	ctx.PreArchMutators(android.RegisterVisibilityRuleGatherer)
	ctx.PostDepsMutators(android.RegisterVisibilityRuleEnforcer)
	ctx.Register(config)

	blueprints := []string{"Android.bp", vendorDir + "/Android.bp", googletestDir + "/Android.bp"}
	if _, errs := ctx.ParseFileList(".", blueprints); len(errs) > 0 {
		return ctx, errs
	}
	if _, errs := ctx.ResolveDependencies(config); len(errs) > 0 {
		return ctx, errs
	}
	_, errs := ctx.PrepareBuildActions(config)
	return ctx, errs
}

// The C++ standard as the compilers of every tree the file serves know it:
// Android 8.0's and 8.1's Soong pass cpp_std to their clang as it stands,
// and that clang knows C++17 only as c++1z.
const cppStd = "-std=c++1z"

// checkLibraryBuild checks what Soong made of libboardid for a variant:
// it compiles every source of src/, as the CMake build does, as C++17 in
// the spelling that the oldest trees' clang knows, and links with the
// soname hosts load it by and with the version script.
func checkLibraryBuild(ctx *android.TestContext, files map[string][]byte, variant string) bool {
	var compiled, sources []string
	var ldFlags string
	ok := true
	module := ctx.ModuleForTests("libboardid", variant).Module()
	// The module's own C++ flags, which every compile of it takes ($cppflags).
	if cppFlags := module.VariablesForTests()["cppflags"]; !strings.Contains(" "+cppFlags+" ", " "+cppStd+" ") {
		ok = false
		fmt.Printf("FAIL: libboardid (%s) is compiled without %s: [%s]\n", variant, cppStd, cppFlags)
	}
	for _, params := range module.BuildParamsForTests() {
		switch params.Rule.String() {
		case "android/soong/cc.cc":
			compiled = append(compiled, params.Input.String())
		case "android/soong/cc.ld":
			ldFlags = params.Args["ldFlags"]
		}
	}
	for name := range files {
		if strings.HasPrefix(name, "src/") && strings.HasSuffix(name, ".cpp") {
			sources = append(sources, name)
		}
	}
	sort.Strings(compiled)
	sort.Strings(sources)
	if strings.Join(compiled, " ") != strings.Join(sources, " ") {
		ok = false
		fmt.Printf("FAIL: libboardid (%s) compiles [%s], src/ holds [%s]\n", variant, strings.Join(compiled, " "),
			strings.Join(sources, " "))
	}
	for _, want := range []string{"-Wl,-soname,libboardid.so", "-Wl,--version-script,src/boardid.map"} {
		if !strings.Contains(" "+ldFlags+" ", " "+want+" ") {
			ok = false
			fmt.Printf("FAIL: libboardid (%s) is not linked with %s\n", variant, want)
		}
	}
	if ok {
		fmt.Printf("ok: libboardid (%s) compiles the %d sources of src/ with %s, links with -soname libboardid.so and "+
			"the version script\n", variant, len(compiled), cppStd)
	}
	return ok
}

// requireExistingPaths turns off what the test configuration allows and a
// real build does not: source paths that do not exist.
func requireExistingPaths(config android.Config) {
	inner := reflect.ValueOf(config).FieldByName("config").Elem()
	field := inner.FieldByName("testAllowNonExistentPaths")
	reflect.NewAt(field.Type(), unsafe.Pointer(field.UnsafeAddr())).Elem().SetBool(false)
}

// Files and directories that Soong's mock system libraries name.
var mockFiles = []string{"libc.map.txt", "libm.map.txt", "libdl.map.txt",
	"prebuilts/ndk/current/sources/cxx-stl/llvm-libc++/libs/arm64-v8a/libc++_shared.so"}

// treeFiles reads the project's files that Android.bp can name.
func treeFiles(root string) map[string][]byte {
	files := map[string][]byte{}
	for _, dir := range []string{"include", "src", "tools", "tests"} {
		check(filepath.Walk(filepath.Join(root, dir), func(path string, info os.FileInfo, err error) error {
			if err != nil || info.IsDir() {
				return err
			}
			content, err := os.ReadFile(path)
			if err != nil {
				return err
			}
			relative, _ := filepath.Rel(root, path)
			files[relative] = content
			return nil
		}))
	}
	license, err := os.ReadFile(filepath.Join(root, "LICENSE"))
	check(err)
	files["LICENSE"] = license
	return files
}

// ---- licences ---------------------------------------------------------------
//
// Soong of this snapshot (October 2020) knows neither the `license` module
// type nor the package's `default_applicable_licenses`, as trees of
// Android 11 before android-11.0.0_r38 do not (and those of Android 8.0 to
// 10 know not even the `package` module). For the form with the
// licence modules, the shim accepts a `license`
// module with name, visibility, license_kinds, license_text, copyright_notice
// and package_name; it checks that license_text names existing files and
// that every default_applicable_licenses entry names a `license` module, by
// a dependency, as newer Soong does. license_kinds is taken unchecked (newer
// Soong resolves each to a license_kind module of build/soong/licenses).

type licenseProperties struct {
	License_kinds    []string
	License_text     []string `android:"path"`
	Copyright_notice *string
	Package_name     *string
}

type licenseModule struct {
	android.ModuleBase
	properties licenseProperties
}

func (m *licenseModule) GenerateAndroidBuildActions(ctx android.ModuleContext) {
	android.PathsForModuleSrc(ctx, m.properties.License_text)
}

func licenseFactory() android.Module {
	m := &licenseModule{}
	m.AddProperties(&m.properties)
	android.InitAndroidModule(m)
	return m
}

type packageLicenseProperties struct {
	Default_applicable_licenses []string
}

type licenseDependencyTag struct{ blueprint.BaseDependencyTag }

var licenseTag licenseDependencyTag

func packageFactory() android.Module {
	m := android.PackageFactory()
	m.AddProperties(&packageLicenseProperties{})
	return m
}

func registerLicenseShim(ctx *android.TestContext) {
	ctx.RegisterModuleType("license", licenseFactory)
	ctx.RegisterModuleType("package", packageFactory)
	ctx.PreDepsMutators(func(ctx android.RegisterMutatorsContext) {
		ctx.BottomUp("license_deps", func(ctx android.BottomUpMutatorContext) {
			for _, props := range ctx.Module().GetProperties() {
				if licenses, ok := props.(*packageLicenseProperties); ok {
					ctx.AddDependency(ctx.Module(), licenseTag, licenses.Default_applicable_licenses...)
				}
			}
		})
	})
	ctx.PostDepsMutators(func(ctx android.RegisterMutatorsContext) {
		ctx.BottomUp("license_check", func(ctx android.BottomUpMutatorContext) {
			ctx.VisitDirectDepsWithTag(licenseTag, func(dep android.Module) {
				if _, ok := dep.(*licenseModule); !ok {
					ctx.PropertyErrorf("default_applicable_licenses", "%q is not a license module", ctx.OtherModuleName(dep))
				}
			})
		})
	})
}

// ---- helpers ----------------------------------------------------------------

func variants(ctx *android.TestContext, module string) []string {
	list := ctx.ModuleVariantsForTests(module)
	sort.Strings(list)
	return list
}

func contains(list []string, want string) bool {
	for _, item := range list {
		if item == want {
			return true
		}
	}
	return false
}

func matches(errs []error, pattern string) bool {
	re := regexp.MustCompile(pattern)
	for _, err := range errs {
		if re.MatchString(err.Error()) {
			return true
		}
	}
	return false
}

func printErrors(errs []error) {
	if len(errs) == 0 {
		fmt.Println("  Soong: no error")
	}
	for _, err := range errs {
		// A missing variant comes with the list of those there are.
		lines := strings.SplitN(err.Error(), "\n", 3)
		fmt.Printf("  Soong: %s\n", strings.Join(lines[:min(2, len(lines))], "\n         "))
		if len(lines) > 2 {
			fmt.Printf("         (%d more lines: the variants there are)\n", strings.Count(lines[2], "\n")+1)
		}
	}
}

func min(a, b int) int {
	if a < b {
		return a
	}
	return b
}

func check(err error) {
	if err != nil {
		fmt.Fprintln(os.Stderr, "soong_check:", err)
		os.Exit(2)
	}
}
