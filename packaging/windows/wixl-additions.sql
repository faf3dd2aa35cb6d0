-- What Debian's wixl 0.101 cannot write, added by msibuild to the package it
-- built (cmake/Msi.cmake): one query a line, @NAME@ filled in by the script.
--
-- The folder at the end of the system PATH while tarnel.exe is installed:
-- "=" sets it, "-" takes it away again on removal, "*" is the system's
-- variable, "[~];" appends to what is there.
CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)
INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('PATH', '=-*PATH', '[~];[INSTALLFOLDER]', 'TarnelExe')
INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)
INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)
-- A rebuild of the installed version replaces it too (every build has its
-- own product code), rather than standing beside it as a second entry.
INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMin`, `VersionMax`, `Attributes`, `ActionProperty`) VALUES ('{@UPGRADE_CODE@}', '@VERSION@', '@VERSION@', 769, 'WIX_SAME_VERSION_UPGRADE_DETECTED')
UPDATE `Property` SET `Value` = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;WIX_SAME_VERSION_UPGRADE_DETECTED' WHERE `Property` = 'SecureCustomProperties'
-- Apps & features' size, in KiB, where Windows Installer leaves it out.
INSERT INTO `Property` (`Property`, `Value`) VALUES ('ARPSIZE', '@SIZE_KIB@')
-- The programs carry their version, as their resources do: an unversioned
-- one would not replace a versioned copy already in the folder, such as an
-- older one from the zip. A versioned file has no hash.
UPDATE `File` SET `Version` = '@VERSION@.0' WHERE `File` = 'tarnel.exe'
UPDATE `File` SET `Version` = '@VERSION@.0' WHERE `File` = 'check_tarnel.exe'
DELETE FROM `MsiFileHash` WHERE `File_` = 'tarnel.exe'
DELETE FROM `MsiFileHash` WHERE `File_` = 'check_tarnel.exe'
